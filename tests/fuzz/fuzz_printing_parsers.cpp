// Text the printing folder parses from outside: lpoptions output (printer names, locations
// and descriptions are chosen by whoever set the queue up, or by the printer itself),
// `scanimage -L` lines (device descriptions come from the scanner), the test page's string
// escaping of printer and host names, the printer name cleaning of typed names, and a
// printer's IPP answer about its make and model.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "api_printers.h"
#include "cups_parse.h"
#include "printer_model.h"
#include "scanners.h"
#include "testpage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto opts = vd::app::parseLpoptions(text);
    (void)vd::app::printerFromOptions(std::string(text.substr(0, size / 3)), opts, "x");
    (void)vd::app::parseScanimageList(text);
    std::string escaped = vd::app::pdfEscape(text);
    for (char c : escaped) {
        if (static_cast<unsigned char>(c) > 126 || static_cast<unsigned char>(c) < 32) __builtin_trap();
    }
    (void)vd::app::testPagePDFWith(text, text.substr(size / 2), "2026-01-01 00:00:00");
    (void)vd::app::cleanPrinterName(text);
    (void)vd::app::isVirtualPrinterName(text, text);
    (void)vd::app::ippModelFromAnswer(text);
    return 0;
}
