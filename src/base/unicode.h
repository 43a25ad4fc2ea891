#pragma once
// Unicode text: NFC, the natural order of names ("file2" before "file10"), letter case for
// the whole of Unicode. ASCII-only helpers are in text.h.

#include <cstddef>
#include <optional>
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
// The code point of the well-formed UTF-8 sequence that starts at s[i] (i < s.size()), its
// byte count in width; nullopt and width 1 when the bytes there start none: a stray
// continuation byte, an overlong form, a surrogate, a value above U+10FFFF, a cut sequence.
std::optional<char32_t> decodeUTF8(std::string_view s, std::size_t i, std::size_t& width);
// True when the whole of s is well-formed UTF-8 (decodeUTF8 at each step).
bool validUTF8(std::string_view s);
// How many bytes at the end of s (0 to 3) begin a sequence that s ends before finishing:
// what a cut at a byte limit leaves of the last character.
std::size_t unfinishedUTF8Tail(std::string_view s);
// The UTF-8 bytes of one code point (the caller keeps it at most U+10FFFF).
void appendUTF8(std::string& out, char32_t cp);

}  // namespace vd
