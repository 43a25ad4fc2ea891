// SSDP search answers and UPnP device descriptions: the first byte picks the parser.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ssdp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1) {
        if (auto r = vd::discovery::parseSSDPReply(text)) vd::discovery::upnpFetchable(r->location, 0x0A000005);
    } else {
        vd::discovery::upnpModel(vd::discovery::parseUPnPDescription(text));
    }
    return 0;
}
