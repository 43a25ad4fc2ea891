#include "text.h"

#include <gtest/gtest.h>

#include "../common/fake_bin.h"

TEST(ReadFileText, WholeCutOrMissing) {
    vdtest::TempDir dir;
    auto p = (dir.path() / "f").string();
    std::string big(200000, 'x');  // more than one read's worth
    big += std::string("\0end", 4);
    vdtest::writeAll(p, big);
    EXPECT_EQ(vd::readFileText(p), big);
    EXPECT_EQ(vd::readFileText(p, 5), "xxxxx");
    EXPECT_EQ(vd::readFileText(p, 0), "");
    EXPECT_EQ(vd::readFileText((dir.path() / "none").string()), std::nullopt);
    vdtest::writeAll(p, "");
    EXPECT_EQ(vd::readFileText(p), "");  // empty, but there
}

TEST(HexValue, DigitsOfEitherCase) {
    EXPECT_EQ(vd::hexValue('0'), 0);
    EXPECT_EQ(vd::hexValue('9'), 9);
    EXPECT_EQ(vd::hexValue('a'), 10);
    EXPECT_EQ(vd::hexValue('F'), 15);
    for (char c : {'g', 'G', '/', ':', '@', '`', ' ', '\0'}) EXPECT_EQ(vd::hexValue(c), -1) << int(c);
}
