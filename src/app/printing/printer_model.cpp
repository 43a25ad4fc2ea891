// The make and model a printer reports about itself (IPP Get-Printer-Attributes), for a
// printer added by its address: discovery never saw it, so nothing else names its model.

#include <algorithm>
#include <array>
#include <chrono>

#include "api_printers.h"
#include "context.h"
#include "http_fetch.h"
#include "printer_model.h"
#include "text.h"
#include "url_parts.h"

namespace vd::app {

using namespace std::chrono_literals;

namespace {

constexpr auto kModelConnectLimit = 2s;
constexpr std::size_t kModelMaxAnswer = 256 * 1024;
constexpr const char* kModelAttribute = "printer-make-and-model";
constexpr const char* kUserAgent = "vandrel-ipp";
constexpr int kDefaultIppPort = 631;
// What the driverless driver adds to the printer's own make and model.
constexpr std::array<std::string_view, 2> kDriverWords = {" - IPP Everywhere", ", driverless"};

// IPP tags (delimiters below 0x10, value tags above).
constexpr unsigned char kOperationGroup = 0x01;
constexpr unsigned char kEndOfAttributes = 0x03;
constexpr unsigned char kTextWithLanguage = 0x35;
constexpr unsigned char kTextWithoutLanguage = 0x41;
constexpr unsigned char kNameWithoutLanguage = 0x42;
constexpr unsigned char kKeyword = 0x44;
constexpr unsigned char kUri = 0x45;
constexpr unsigned char kCharset = 0x47;
constexpr unsigned char kNaturalLanguage = 0x48;
constexpr unsigned char kExtension = 0x7F;
constexpr std::uint16_t kGetPrinterAttributes = 0x000B;

void put16(std::string& s, std::size_t v) {
    s += static_cast<char>((v >> 8) & 0xFF);
    s += static_cast<char>(v & 0xFF);
}

void attribute(std::string& s, unsigned char tag, std::string_view name, std::string_view value) {
    s += static_cast<char>(tag);
    put16(s, name.size());
    s += name;
    put16(s, value.size());
    s += value;
}

// Reads a big-endian 16-bit length at pos; false past the end.
bool get16(std::string_view s, std::size_t& pos, std::size_t& out) {
    if (s.size() - pos < 2) return false;
    out = (static_cast<std::size_t>(static_cast<unsigned char>(s[pos])) << 8) | static_cast<unsigned char>(s[pos + 1]);
    pos += 2;
    return true;
}

}  // namespace

std::string ippModelRequest(std::string_view printerUri, std::uint32_t requestId) {
    std::string s;
    s += '\x02';
    s += '\x00';
    put16(s, kGetPrinterAttributes);
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((requestId >> shift) & 0xFF);
    s += static_cast<char>(kOperationGroup);
    attribute(s, kCharset, "attributes-charset", "utf-8");
    attribute(s, kNaturalLanguage, "attributes-natural-language", "en");
    // A URI longer than a length field holds is no printer's; the request then names none.
    attribute(s, kUri, "printer-uri", printerUri.size() < 0x8000 ? printerUri : std::string_view());
    attribute(s, kKeyword, "requested-attributes", kModelAttribute);
    s += static_cast<char>(kEndOfAttributes);
    return s;
}

std::string ippModelFromAnswer(std::string_view answer) {
    if (answer.size() < 8) return {};
    // A status outside successful-ok and its kin (0x0000-0x00FF) carries no printer attributes.
    if (static_cast<unsigned char>(answer[2]) != 0) return {};
    std::size_t pos = 8;
    while (pos < answer.size()) {
        auto tag = static_cast<unsigned char>(answer[pos++]);
        if (tag == kEndOfAttributes) return {};
        if (tag < 0x10) continue;  // the next group begins
        if (tag == kExtension) {
            if (answer.size() - pos < 4) return {};
            pos += 4;
        }
        std::size_t nameLen = 0, valueLen = 0;
        if (!get16(answer, pos, nameLen) || answer.size() - pos < nameLen) return {};
        std::string_view name = answer.substr(pos, nameLen);
        pos += nameLen;
        if (!get16(answer, pos, valueLen) || answer.size() - pos < valueLen) return {};
        std::string_view value = answer.substr(pos, valueLen);
        pos += valueLen;
        if (name != kModelAttribute) continue;
        if (tag == kTextWithLanguage) {
            // The language first, then the text, each with its own length.
            std::size_t at = 0, langLen = 0, textLen = 0;
            if (!get16(value, at, langLen) || value.size() - at < langLen) return {};
            at += langLen;
            if (!get16(value, at, textLen) || value.size() - at < textLen) return {};
            value = value.substr(at, textLen);
        } else if (tag != kTextWithoutLanguage && tag != kNameWithoutLanguage) {
            return {};
        }
        return cleanPrinterInfo(printerModelWithoutDriver(value));
    }
    return {};
}

std::string printerModelWithoutDriver(std::string_view model) {
    std::string m(model);
    for (auto words : kDriverWords) {
        auto at = m.find(words);
        if (at != std::string::npos) m.resize(at);
    }
    return std::string(trimSpace(m));
}

std::string ippHttpAddress(std::string_view uri) {
    auto parts = discovery::parseURL(uri);
    if (!parts || parts->scheme != "ipp" || parts->host.empty()) return {};
    // ipp:// is HTTP on the printer's port; the path stays as it was given.
    auto start = uri.find("://");
    if (start == std::string_view::npos) return {};
    std::string_view rest = uri.substr(start + 3);
    // curl reads "ipp:///x" as the host "x": no host is no printer.
    if (rest.empty() || rest.front() == '/') return {};
    auto slash = rest.find('/');
    std::string path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    // An IPv6 host comes back in its brackets already.
    std::string host = parts->host.find(':') != std::string::npos && parts->host.front() != '['
                           ? "[" + parts->host + "]"
                           : parts->host;
    return "http://" + host + ":" + parts->port.value_or(std::to_string(kDefaultIppPort)) + path;
}

std::string queryPrinterModel(const std::string& uri, std::chrono::milliseconds limit) {
    std::string url = ippHttpAddress(uri);
    if (url.empty()) return {};
    discovery::HttpRequest req;
    req.url = url;
    req.postBody = ippModelRequest(uri, 1);
    req.headers = {"Content-Type: application/ipp"};
    req.userAgent = kUserAgent;
    req.timeout = limit;
    req.connectLimit = std::min<std::chrono::milliseconds>(limit, kModelConnectLimit);
    req.maxBody = kModelMaxAnswer;
    auto ctx = Context::withTimeout(limit);
    auto answer = discovery::httpFetch(*ctx, req);
    if (!answer || answer->status != 200) return {};
    return ippModelFromAnswer(answer->body);
}

std::string addedPrinterInfo(std::string_view discovered, std::string_view reported, std::string_view typed) {
    for (std::string_view s : {discovered, reported, typed}) {
        std::string m = cleanPrinterInfo(printerModelWithoutDriver(s));
        if (!m.empty()) return m;
    }
    return {};
}

}  // namespace vd::app
