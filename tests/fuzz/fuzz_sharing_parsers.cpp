// Text the sharing folder parses from outside: `net usershare info` output and the files of
// Samba's usershare folder (share names and comments are chosen by whoever made the share), the kernel's TCP tables,
// client addresses, and the name helpers fed with folder names from any disk.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "sharing.h"
#include "unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)vd::app::parseUsershareInfo(text);
    // The first line names the file, the rest is its text.
    auto nl = text.find('\n');
    std::string_view fileName = nl == std::string_view::npos ? text : text.substr(0, nl);
    std::string_view fileText = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (auto f = vd::app::parseUsershareFile(fileText, fileName)) {
        if (f->path.empty() || f->path.front() != '/') __builtin_trap();
        std::vector<vd::app::SystemShare> listed;
        vd::app::addSharesWithoutFolder(listed, {*f});
    }
    (void)vd::app::parseProcNetSMB(text);
    (void)vd::app::normalizeClientIP(text, {"192.168.0.10"});
    (void)vd::app::linuxShareACL(text, size % 2 == 0);
    (void)vd::app::validShareName(text);
    (void)vd::app::defaultShareName(text);
    (void)vd::app::cleanPath(text);
    std::string_view a = text.substr(0, size / 2), b = text.substr(size / 2);
    (void)vd::naturalLess(a, b);
    (void)vd::nfc(text);
    return 0;
}
