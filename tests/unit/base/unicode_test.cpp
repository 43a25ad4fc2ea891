/*
 * Checks the handling of names: their order for people, bringing them to composed form, comparing
 * without case and counting code points. The parts meet in one rule: names that differ only in how
 * they are composed must tie once both went through nfc.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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
