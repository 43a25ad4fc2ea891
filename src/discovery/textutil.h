#pragma once
// Texts from the network made safe to show.

#include <string>
#include <string_view>

namespace vd::discovery {

// Drops control characters (C0, DEL, C1), turns invalid UTF-8 into U+FFFD, trims white
// space, and keeps at most limit code points when limit > 0.
std::string cleanText(std::string_view text, int limit);
// UTF-8 as is; else EUC-KR (CP949); else the bytes with each invalid run as one U+FFFD.
std::string decodeText(std::string_view bytes);

}  // namespace vd::discovery
