// WS-Discovery answers and device metadata: the first byte picks the parser.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "wsd.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1) {
        for (const auto& m : vd::discovery::parseProbeMatches(text)) {
            vd::discovery::wsdKinds(m.types);
            vd::discovery::pickXAddr(m.xaddrs, "10.0.0.9");
            for (const auto& x : m.xaddrs) vd::discovery::urlPort(x);
        }
    } else {
        auto meta = vd::discovery::parseWSDMetadata(text);
        vd::discovery::splitWSDComputer(meta.computer);
    }
    return 0;
}
