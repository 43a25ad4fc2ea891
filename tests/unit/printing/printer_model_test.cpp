// The model a printer added by its address reports (IPP), and the description an added queue gets.

#include <gtest/gtest.h>

#include <string>

#include "printer_model.h"

using namespace vd::app;

namespace {

std::string be16(std::size_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }

std::string attr(char tag, std::string_view name, std::string_view value) {
    return std::string(1, tag) + be16(name.size()) + std::string(name) + be16(value.size()) + std::string(value);
}

// An answer: version 2.0, the status, request id 1, the groups given, end of attributes.
std::string answer(std::string groups, std::string status = std::string("\x00\x00", 2)) {
    return std::string("\x02\x00", 2) + status + std::string("\x00\x00\x00\x01", 4) + groups + "\x03";
}

const std::string kOperation =
    "\x01" + attr('\x47', "attributes-charset", "utf-8") + attr('\x48', "attributes-natural-language", "en");

}  // namespace

TEST(PrinterModel, RequestAsksForTheModelOnly) {
    std::string r = ippModelRequest("ipp://10.0.0.5/ipp/print", 7);
    EXPECT_EQ(r.substr(0, 8), std::string("\x02\x00\x00\x0B\x00\x00\x00\x07", 8));
    EXPECT_EQ(r.substr(8), kOperation + attr('\x45', "printer-uri", "ipp://10.0.0.5/ipp/print") +
                               attr('\x44', "requested-attributes", "printer-make-and-model") + "\x03");
}

TEST(PrinterModel, ModelFromTheAnswer) {
    const std::string printerGroup = "\x04";
    const std::string model = attr('\x41', "printer-make-and-model", "Brother HL-L2350DW series");
    // A language-tagged text: the language and the text, each with its length.
    std::string tagged = be16(5) + "en-us" + be16(9) + "HP M404dn";
    struct Case {
        const char* what;
        std::string answer;
        std::string model;
    } cases[] = {
        {"plain text", answer(kOperation + printerGroup + model), "Brother HL-L2350DW series"},
        {"after other attributes and their extra values",
         answer(kOperation + printerGroup + attr('\x44', "printer-state-reasons", "none") + attr('\x44', "", "other") +
                model),
         "Brother HL-L2350DW series"},
        {"text with its language", answer(kOperation + printerGroup + attr('\x35', "printer-make-and-model", tagged)),
         "HP M404dn"},
        {"the driver's words dropped",
         answer(kOperation + printerGroup + attr('\x41', "printer-make-and-model", "Lab Printer - IPP Everywhere")),
         "Lab Printer"},
        {"control characters are spaces",
         answer(kOperation + printerGroup + attr('\x41', "printer-make-and-model", " Lab\nJet ")), "Lab Jet"},
        {"an error status", answer(kOperation + printerGroup + model, std::string("\x04\x00", 2)), ""},
        {"no model in it", answer(kOperation + printerGroup + attr('\x44', "printer-state-reasons", "none")), ""},
        {"a model that is no text", answer(kOperation + printerGroup + attr('\x21', "printer-make-and-model", "abcd")),
         ""},
        {"cut inside the model", answer(kOperation + printerGroup + model).substr(0, 80), ""},
        {"a length past the end", answer(kOperation + printerGroup + "\x41" + be16(0xFFFF) + "x"), ""},
        {"a language length past the text",
         answer(kOperation + printerGroup + attr('\x35', "printer-make-and-model", be16(40) + "en")), ""},
        {"too short for a header", std::string("\x02\x00\x00", 3), ""},
        {"an HTML page", "<html><body>Not an IPP printer</body></html>", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ippModelFromAnswer(c.answer), c.model) << c.what;
}

TEST(PrinterModel, HttpAddressOfAnIppPrinter) {
    struct Case {
        const char *uri, *url;
    } cases[] = {
        {"ipp://10.0.0.5/ipp/print", "http://10.0.0.5:631/ipp/print"},
        {"IPP://10.0.0.5:8631/printers/x?y=1", "http://10.0.0.5:8631/printers/x?y=1"},
        {"ipp://[fe80::1]/ipp/print", "http://[fe80::1]:631/ipp/print"},
        {"ipp://printer.local", "http://printer.local:631/"},
        {"ipps://10.0.0.5/ipp/print", ""},
        {"socket://10.0.0.5:9100", ""},
        {"ipp:///ipp/print", ""},
        {"ipp:10.0.0.5/ipp/print", ""},
        {"10.0.0.5", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ippHttpAddress(c.uri), c.url) << c.uri;
}

TEST(PrinterModel, DescriptionOfAnAddedQueue) {
    struct Case {
        const char *discovered, *reported, *typed, *info;
    } cases[] = {
        // Discovery's model first (one-click add), then the printer's own, then the typed name.
        {"Brother HL-L2350DW series", "", "BRN3C2AF4", "Brother HL-L2350DW series"},
        {"", "Vandrel Lab Printer", "접수대 프린터", "Vandrel Lab Printer"},
        {"", "", "접수대 프린터", "접수대 프린터"},
        {"  ", " \n", "Front", "Front"},
        {"Printer - IPP Everywhere", "", "x", "Printer"},
        {"HP LaserJet, driverless", "", "x", "HP LaserJet"},
        {"", "", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(addedPrinterInfo(c.discovered, c.reported, c.typed), c.info) << c.discovered << "|" << c.reported;
}
