#include "textutil.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <array>

namespace vd::discovery {
namespace {

// The Korean text in EUC-KR bytes, made by the system's converter.
std::string toEucKr(const std::string& utf8) {
    iconv_t cd = iconv_open("EUC-KR", "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::string out(utf8.size() * 2, '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size(), outLeft = out.size();
    char* o = out.data();
    EXPECT_NE(iconv(cd, &in, &inLeft, &o, &outLeft), static_cast<std::size_t>(-1));
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

TEST(Text, CleanText) {
    const std::string u200(200, 'u');
    const std::array<std::tuple<std::string, int, std::string>, 8> cases{{
        {"\tOffice\n  ", 128, "Office"},
        {u200, 128, std::string(128, 'u')},
        {"a\x7f"
         "b\xc2\x85"
         "c",
         0, "abc"},  // DEL and the C1 control NEL go
        {"bad\xff"
         "byte",
         0,
         "bad\xEF\xBF\xBD"
         "byte"},
        {"\xE3\x80\x80 wide \xC2\xA0", 0, "wide"},  // Unicode spaces are trimmed too
        {"한국어이름", 3, "한국어"},                // the limit counts code points
        {"", 5, ""},
        {"Linux 6.1 x", 6, "Linux"},  // a cut never leaves a space at the end
    }};
    for (const auto& [in, limit, want] : cases) {
        EXPECT_EQ(cleanText(in, limit), want) << in;
        // Cleaned text is left as it is: what is read, written back and read again is the same.
        EXPECT_EQ(cleanText(want, limit), want) << in;
    }
}

TEST(Text, DecodeText) {
    const std::string name = "사무실프린터";
    std::string euc = toEucKr(name);
    ASSERT_NE(euc, name);
    EXPECT_EQ(decodeText(euc), name);
    EXPECT_EQ(decodeText(name), name);
    EXPECT_EQ(decodeText("plain"), "plain");
    // Neither UTF-8 nor EUC-KR: each bad run becomes one U+FFFD.
    EXPECT_EQ(decodeText("ok\xff\xff"
                         "mid\x80"),
              "ok\xEF\xBF\xBD"
              "mid\xEF\xBF\xBD");
}

}  // namespace
}  // namespace vd::discovery
