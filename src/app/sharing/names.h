#pragma once
// Private to the sharing folder: sort keys for the natural order (so that a large listing
// lower-cases each name once instead of at every comparison), and small file checks.

#include <string>
#include <string_view>

namespace vd::app {

std::u32string lowerCodePoints(std::string_view s);
bool naturalLessKeys(const std::u32string& a, const std::u32string& b);
// The path names a folder (links followed).
bool isDir(const std::string& path);
// A control character (below 32, or DEL): Samba's share files are one setting per line,
// so a path holding one is never read back.
bool hasControlChar(std::string_view s);

}  // namespace vd::app
