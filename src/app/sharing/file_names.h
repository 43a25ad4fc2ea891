#pragma once
// Private to the sharing folder: small checks of file and folder names.

#include <string>
#include <string_view>

namespace vd::app {

// The path names a folder (links followed).
bool isDir(const std::string& path);
// A control character (below 32, or DEL): Samba's share files are one setting per line,
// so a path holding one is never read back.
bool hasControlChar(std::string_view s);

}  // namespace vd::app
