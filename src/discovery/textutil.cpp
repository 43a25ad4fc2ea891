// Texts from untrusted devices.

#include "textutil.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <vector>

#include "text.h"
#include "unicode.h"

namespace vd::discovery {

namespace {

constexpr const char* kKoreanCharset = "CP949";  // EUC-KR and its Windows extension
bool isControl(char32_t cp) { return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F); }

bool isSpace(char32_t cp) {
    switch (cp) {
        case ' ':
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return (cp >= '\t' && cp <= '\r') || (cp >= 0x2000 && cp <= 0x200A);
    }
}

// Gives nullopt when iconv does not know the charset or when the bytes are not entirely valid in
// it, so no partial conversion gets out.
std::optional<std::string> fromKorean(std::string_view bytes) {
    iconv_t cd = iconv_open("UTF-8", kKoreanCharset);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    // Room for the largest result: a two-byte Hangul syllable becomes three bytes in UTF-8, and
    // ASCII stays at one.
    std::string out(bytes.size() * 3 + 8, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* o = out.data();
    std::size_t oLeft = out.size();
    std::size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    // iconv reports both an invalid and a cut-off sequence as -1; inLeft confirms that all input
    // was used.
    bool ok = r != static_cast<std::size_t>(-1) && inLeft == 0;
    // Flush any shift state; a stateless charset writes nothing here.
    if (ok && iconv(cd, nullptr, nullptr, &o, &oLeft) == static_cast<std::size_t>(-1)) ok = false;
    iconv_close(cd);
    if (!ok) return std::nullopt;
    // oLeft is the unused tail. Two syllables (4 bytes) get a buffer of 20, of which 6 are written
    // and 14 cut off.
    out.resize(out.size() - oLeft);
    return out;
}

}  // namespace

std::string cleanText(std::string_view text, int limit) {
    std::vector<char32_t> runes;
    runes.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t w = 1;
        char32_t cp = decodeUTF8(text, i, w).value_or(0xFFFD);
        i += w;
        // Tabs and line breaks count as controls, so they vanish instead of becoming spaces:
        // "a\tb" gives "ab".
        if (isControl(cp) || invisibleMark(cp)) continue;
        runes.push_back(cp);
    }
    std::size_t b = 0, e = runes.size();
    while (b < e && isSpace(runes[b])) ++b;
    while (e > b && isSpace(runes[e - 1])) --e;
    // Cutting by code points never splits a character. The cut can leave a space at the end, hence
    // the second trim: "abc def" with limit 4 gives "abc".
    if (limit > 0 && e - b > static_cast<std::size_t>(limit)) {
        e = b + static_cast<std::size_t>(limit);
        while (e > b && isSpace(runes[e - 1])) --e;
    }
    std::string out;
    out.reserve(e - b);
    for (std::size_t i = b; i < e; ++i) appendUTF8(out, runes[i]);
    return out;
}

std::string decodeText(std::string_view bytes) {
    // UTF-8 must be tried first, because many of its multi-byte sequences would also convert as
    // CP949, into wrong characters.
    if (validUTF8(bytes)) return std::string(bytes);
    if (auto k = fromKorean(bytes); k && validUTF8(*k)) return *k;
    std::string out;
    out.reserve(bytes.size() + 3);
    bool inBad = false;
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t w = 1;
        if (!decodeUTF8(bytes, i, w)) {
            // Only the first bad position of a run writes a mark; inBad holds back the others
            // until something decodes again.
            if (!inBad) appendUTF8(out, 0xFFFD);
            inBad = true;
        } else {
            out.append(bytes.substr(i, w));
            inBad = false;
        }
        i += w;
    }
    return out;
}

}  // namespace vd::discovery
