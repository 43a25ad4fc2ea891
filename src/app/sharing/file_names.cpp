// The sharing folder's checks of file and share names: hidden entries, folders, characters
// a share file cannot hold.

#include <sys/stat.h>

#include <algorithm>
#include <array>

#include "file_names.h"
#include "sharing.h"
#include "text.h"

namespace vd::app {

namespace {

constexpr std::array<std::string_view, 6> kHiddenExact = {
    "recovery", "thumbs.db", "config.msi", "desktop.ini", "$recycle.bin", "system volume information",
};

}  // namespace

bool isHiddenName(std::string_view name) {
    if (name.starts_with('.') || name.starts_with('$')) return true;
    std::string lower = toLowerAscii(name);
    return std::find(kHiddenExact.begin(), kHiddenExact.end(), lower) != kHiddenExact.end();
}

bool isDir(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool hasControlChar(std::string_view s) {
    // Bytes below 32 and DEL never occur inside a multi-byte UTF-8 sequence.
    for (unsigned char c : s) {
        if (c < 32 || c == 127) return true;
    }
    return false;
}

}  // namespace vd::app
