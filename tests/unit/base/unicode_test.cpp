#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "unicode.h"

using namespace vd;

TEST(Names, NaturalLess) {
    struct Case {
        std::string_view a, b;
        bool aLess, bLess;
    };
    // False both ways means a tie. So case makes no difference, and neither do leading zeros: a01
    // and a1 both hold the number 1.
    constexpr std::array cases = {
        Case{"file2", "file10", true, false},
        Case{"File10", "file10", false, false},
        Case{"a01", "a1", false, false},
        Case{"abc", "abcd", true, false},
        Case{"a", "a", false, false},
        Case{"x9y", "x10a", true, false},
        Case{"v1.10", "v1.9", false, true},
        Case{"", "a", true, false},
        // Arabic-Indic and fullwidth digits are digits too: run length decides first.
        Case{"파일٢", "파일١٠", true, false},
        Case{"ｆ９", "ｆ１０", true, false},
        // Within 0..255 only ASCII digits count: superscript two is a letter here.
        Case{"a\u00b2", "a10", false, true},
        Case{"Äpfel", "äpfel", false, false},
        Case{"apple", "Banana", true, false},
    };
    for (const auto& [a, b, aLess, bLess] : cases) {
        EXPECT_EQ(naturalLess(a, b), aLess) << a << " < " << b;
        // Asking in both directions tells a tie from an order; one direction alone can't.
        EXPECT_EQ(naturalLess(b, a), bLess) << b << " < " << a;
    }
    std::vector<std::string> v = {"img12.jpg", "IMG2.jpg", "img1.jpg", "img02b.jpg", "Img100.jpg"};
    // The numbers compare as 1, 2, 2, 12, 100. IMG2.jpg and img02b.jpg tie up to the number, then
    // the dot sorts before the b.
    std::stable_sort(v.begin(), v.end(), [](const auto& x, const auto& y) { return naturalLess(x, y); });
    EXPECT_EQ(v, (std::vector<std::string>{"img1.jpg", "IMG2.jpg", "img02b.jpg", "img12.jpg", "Img100.jpg"}));
}

TEST(Names, NFC) {
    // "한글" written as separate jamo, as some systems store names.
    const std::string decomposed = "\u1112\u1161\u11ab\u1100\u1173\u11af";
    // Six separate jamo, three for each syllable, become two code points.
    EXPECT_EQ(nfc(decomposed), "한글");
    EXPECT_EQ(nfc("한글"), "한글");
    EXPECT_EQ(nfc("Cafe\u0301"), "Caf\u00e9");
    EXPECT_EQ(nfc("plain.txt"), "plain.txt");
    EXPECT_EQ(nfc("bad\xff"), "bad\xff");  // not UTF-8: left as it is
    EXPECT_FALSE(naturalLess(nfc(decomposed), "한글"));
    EXPECT_FALSE(naturalLess("한글", nfc(decomposed)));
}

TEST(Names, FoldAndCount) {
    EXPECT_TRUE(unicodeEqualFold("Music", "music"));
    EXPECT_TRUE(unicodeEqualFold("ÄRGER", "ärger"));
    EXPECT_FALSE(unicodeEqualFold("Music", "Musik"));
    // Three syllables of three bytes and three ASCII letters make 12 bytes but 6 code points.
    EXPECT_EQ(codePointCount("가나다abc"), 6u);
}

TEST(UTF8, DecodeOneSequence) {
    struct Case {
        std::string_view bytes;
        std::optional<char32_t> cp;
        std::size_t width;
    };
    const Case cases[] = {
        {"a", U'a', 1},
        {"\xC3\xA9", U'\u00E9', 2},
        {"\xED\x95\x9C", U'\uD55C', 3},
        {"\xF0\x9F\x98\x80", U'\U0001F600', 4},
        {"\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4},
        {"\x80", std::nullopt, 1},              // a stray continuation byte
        {"\xC0\xAF", std::nullopt, 1},          // overlong "/"
        {"\xE0\x80\xAF", std::nullopt, 1},      // overlong in three bytes
        {"\xF0\x8F\xBF\xBF", std::nullopt, 1},  // overlong in four bytes
        {"\xED\xA0\x80", std::nullopt, 1},      // a surrogate
        {"\xF4\x90\x80\x80", std::nullopt, 1},  // above U+10FFFF
        {"\xF5\x80\x80\x80", std::nullopt, 1},
        {"\xE2\x82", std::nullopt, 1},  // cut short
        {"\xC3(", std::nullopt, 1},     // not followed by a continuation byte
        {"\xFF", std::nullopt, 1},
    };
    for (const auto& c : cases) {
        std::size_t w = 99;
        EXPECT_EQ(decodeUTF8(c.bytes, 0, w), c.cp) << testing::PrintToString(c.bytes);
        EXPECT_EQ(w, c.width) << testing::PrintToString(c.bytes);
        EXPECT_EQ(validUTF8(c.bytes), c.cp.has_value() && c.width == c.bytes.size()) << testing::PrintToString(c.bytes);
    }
    std::size_t w = 0;
    EXPECT_EQ(decodeUTF8("x\xC3\xA9", 1, w), U'\u00E9');  // from the middle of a text
    EXPECT_EQ(w, 2u);
    EXPECT_TRUE(validUTF8(""));
    EXPECT_FALSE(validUTF8("ok\xC3"));
}

TEST(UTF8, UnfinishedTail) {
    struct Case {
        std::string_view bytes;
        std::size_t tail;
    };
    const Case cases[] = {
        {"", 0},         {"abc", 0},          {"ab\xC3", 1},        {"ab\xC3\xA9", 0},
        {"\xED\x95", 2}, {"\xED\x95\x9C", 0}, {"x\xF0\x9F\x98", 3}, {"\xF0\x9F\x98\x80", 0},
        {"\x80\x80", 0},  // continuation bytes with no lead in reach are not a cut character
    };
    for (const auto& c : cases) EXPECT_EQ(unfinishedUTF8Tail(c.bytes), c.tail) << testing::PrintToString(c.bytes);
}
