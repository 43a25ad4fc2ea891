// Text the sharing folder parses from outside: `net usershare info` output (share names and
// comments are chosen by whoever made the share), the kernel's TCP tables, client addresses,
// and the name helpers fed with folder names from any disk.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sharing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)vd::app::parseUsershareInfo(text);
    (void)vd::app::parseProcNetSMB(text);
    (void)vd::app::normalizeClientIP(text, {"192.168.0.10"});
    (void)vd::app::linuxShareACL(text, size % 2 == 0);
    (void)vd::app::validShareName(text);
    (void)vd::app::defaultShareName(text);
    (void)vd::app::cleanPath(text);
    std::string_view a = text.substr(0, size / 2), b = text.substr(size / 2);
    (void)vd::app::naturalLess(a, b);
    (void)vd::app::nfc(text);
    return 0;
}
