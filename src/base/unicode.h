#pragma once
// Unicode text: NFC, the natural order of names ("file2" before "file10"), letter case for
// the whole of Unicode. ASCII-only helpers are in text.h.

#include <cstddef>
#include <string>
#include <string_view>

namespace vd {

std::string nfc(std::string_view s);
bool naturalLess(std::string_view a, std::string_view b);
// Sort keys for the natural order, so that a large listing lower-cases each name once
// instead of at every comparison.
std::u32string lowerCodePoints(std::string_view s);
bool naturalLessKeys(const std::u32string& a, const std::u32string& b);
// Letter case ignored for the whole of Unicode (simple case mapping).
bool unicodeEqualFold(std::string_view a, std::string_view b);
std::size_t codePointCount(std::string_view s);
// The UTF-8 bytes of one code point (the caller keeps it at most U+10FFFF).
void appendUTF8(std::string& out, char32_t cp);

}  // namespace vd
