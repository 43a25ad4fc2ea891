#include "i18n.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "embedded.h"
#include "error.h"

namespace {

using vd::i18n::Format;
using vd::i18n::T;

// Each test puts the language back to Korean afterwards; the environment is a snapshot each
// case builds, the process's own is never changed.
class LangEnv : public ::testing::Test {
protected:
    void TearDown() override { vd::i18n::Set("ko"); }
    static vd::Environment vars(const std::map<std::string, std::string>& v) { return vd::environmentFrom(v); }
};

TEST(Normalize, Table) {
    constexpr std::array<std::pair<const char*, const char*>, 31> cases{{
        {"de_AT.UTF-8", "de"},
        {"ko_KR.UTF-8", "ko"},
        {"ko", "ko"},
        {"zh_TW.UTF-8", "zh-Hant"},
        {"zh_CN.UTF-8", "zh-Hans"},
        {"zh", "zh-Hans"},
        {"zh-Hant-HK", "zh-Hant"},
        {"zh_HK", "zh-Hant"},
        {"zh-MO", "zh-Hant"},
        {"zh-SG", "zh-Hans"},
        {"zh-Hans-TW", "zh-Hans"},  // "hans" stops the search before "tw"
        {"zh-Latn-TW", "zh-Hant"},  // unknown parts are skipped
        {"zh-MY", "zh-Hans"},
        {"pt_PT.UTF-8", "pt-BR"},
        {"pt_BR", "pt-BR"},
        {"en_GB.UTF-8", "en"},
        {"nl_NL.UTF-8", "en"},
        {"C.UTF-8", "en"},
        {"de_DE@euro", "de"},
        {"  fr_CA.UTF-8  ", "fr"},
        {"ES", "es"},
        {"ja_JP.eucJP", "ja"},
        {"", "en"},
        {"deu", "en"},  // the first part must be exactly two letters
        {"d", "en"},
        {"1a", "en"},
        {".de", "en"},
        {"-de", "en"},
        {"ko-KR", "ko"},
        {"\xed\x95\x9c", "en"},
        {"zh_tw", "zh-Hant"},
    }};
    for (const auto& [tag, want] : cases) {
        EXPECT_EQ(vd::i18n::Normalize(tag), want) << "tag \"" << tag << "\"";
    }
}

TEST_F(LangEnv, SystemLanguageAndInit) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> vars;
        const char* system;  // what the environment says, VD_LANG aside
        const char* chosen;
    };
    const std::array<Case, 16> cases{{
        {"Austria", {{"LANG", "de_AT.UTF-8"}}, "de_AT.UTF-8", "de"},
        {"Taiwan in LC_MESSAGES", {{"LC_MESSAGES", "zh_TW"}, {"LANG", "en_US.UTF-8"}}, "zh_TW", "zh-Hant"},
        {"Korean LANG", {{"LANG", "ko_KR.UTF-8"}}, "ko_KR.UTF-8", "ko"},
        {"Taiwan", {{"LANG", "zh_TW.UTF-8"}}, "zh_TW.UTF-8", "zh-Hant"},
        {"mainland", {{"LANG", "zh_CN.UTF-8"}}, "zh_CN.UTF-8", "zh-Hans"},
        {"bare zh", {{"LANG", "zh"}}, "zh", "zh-Hans"},
        {"Portugal", {{"LANG", "pt_PT.UTF-8"}}, "pt_PT.UTF-8", "pt-BR"},
        {"British", {{"LANG", "en_GB.UTF-8"}}, "en_GB.UTF-8", "en"},
        {"Dutch", {{"LANG", "nl_NL.UTF-8"}}, "nl_NL.UTF-8", "en"},
        {"C.UTF-8", {{"LANG", "C.UTF-8"}}, "en", "en"},
        {"LANGUAGE list", {{"LANGUAGE", "de:fr"}, {"LANG", "ko_KR.UTF-8"}}, "de", "de"},
        {"LANGUAGE empty first", {{"LANGUAGE", ":de"}, {"LANG", "ko_KR.UTF-8"}}, "", "en"},
        {"C and POSIX skipped",
         {{"LC_ALL", "C"}, {"LC_MESSAGES", "POSIX"}, {"LANG", "fr_FR.UTF-8"}},
         "fr_FR.UTF-8",
         "fr"},
        {"LC_ALL first", {{"LC_ALL", "ja_JP.UTF-8"}, {"LC_MESSAGES", "de_DE"}, {"LANG", "es_ES"}}, "ja_JP.UTF-8", "ja"},
        {"nothing set", {}, "en", "en"},
        {"VD_LANG wins",
         {{"VD_LANG", "ja"}, {"LANGUAGE", "de"}, {"LC_ALL", "fr_FR"}, {"LANG", "ko_KR.UTF-8"}},
         "de",
         "ja"},
    }};
    for (const auto& [name, env, system, chosen] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(vd::i18n::systemLanguage(vars(env)), system);
        EXPECT_EQ(vd::i18n::Init(vars(env)), chosen);
        EXPECT_EQ(vd::i18n::Lang(), chosen);
    }
    // An empty VD_LANG does not count.
    EXPECT_EQ(vd::i18n::Init(vars({{"VD_LANG", ""}, {"LANG", "de_DE.UTF-8"}})), "de");
}

TEST(Format, Placeholders) {
    struct Case {
        std::string got, want;
    };
    const vd::Error err = vd::Error::plain("disk full");
    const std::array<Case, 9> cases{{
        {Format("{0} MB/s", 12.5), "12.5 MB/s"},
        {Format("{0} / {1} / {0}", "a", "b"), "a / b / a"},
        {Format("{0} then {1}", "has {1}", "b"), "has b then b"},  // filled in turn
        {Format("{1} {0}", std::string("x")), "{1} x"},            // no argument: stays
        {Format("none", 1, 2), "none"},                            // no placeholder: dropped
        {Format("{0}+{1}={2}", 2, -3L, 7u), "2+-3=7"},
        {Format("{0}", err), "disk full"},
        {Format("{0}{0}{0}", std::string_view("ab")), "ababab"},
        {Format("{10} {1}", "a", "b"), "{10} b"},
    }};
    for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

TEST(Format, KoreanParticlesAfterHangulWords) {
    const std::array<std::pair<std::string, std::string>, 10> cases{{
        {Format("터미널에서 {0}을(를) 실행하세요.", "sudo systemctl enable --now avahi-daemon"),
         "터미널에서 sudo systemctl enable --now avahi-daemon을 실행하세요."},
        {Format("{0}을(를) 실행하세요.", "sudo systemctl enable --now wsdd"),
         "sudo systemctl enable --now wsdd를 실행하세요."},
        {Format("{0}(으)로 로그인했습니다.", "minji"), "minji로 로그인했습니다."},
        {Format("'{0}'(으)로", "Windows 11"), "'Windows 11'로"},
        {Format("{0}을(를) 종료합니다.", "반드렐"), "반드렐을 종료합니다."},
        {Format("'{0}'을(를) 기본 프린터로 설정했습니다.", "사무실"), "'사무실'을 기본 프린터로 설정했습니다."},
        {Format("'{0}'(으)로 접속", "철수"), "'철수'로 접속"},
        {Format("'{0}'(으)로 접속", "서울"), "'서울'로 접속"},  // ㄹ takes 로
        {Format("“{0}”이(가) 없습니다", "책상"), "“책상”이 없습니다"},
        // Latin words by the table of readings (daemon: 데몬) or by their ending (printer: 프린터).
        {Format("'{0}'을(를) 설정했습니다.", "Lab Printer"), "'Lab Printer'를 설정했습니다."},
    }};
    for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

TEST_F(LangEnv, TranslatesByExactLookup) {
    ASSERT_EQ(vd::i18n::Set("en"), "en");
    EXPECT_EQ(T("작업 시간이 초과되었습니다. ({0})", "sleep"), "The operation timed out. (sleep)");
    EXPECT_EQ(T("사전에 없는 문장 {0}", 5), "사전에 없는 문장 5");
    EXPECT_EQ(T("사용자가 작업을 취소했습니다. "), "사용자가 작업을 취소했습니다. ");  // exact: no trimming
    // An error whose text is a Korean source is translated when read.
    EXPECT_EQ(vd::errUnsupported().message(), "This feature isn't supported on this operating system.");

    ASSERT_EQ(vd::i18n::Set("ko"), "ko");
    EXPECT_EQ(vd::i18n::JSON(), "{}");
    EXPECT_EQ(T("작업 시간이 초과되었습니다. ({0})", "sleep"), "작업 시간이 초과되었습니다. (sleep)");

    EXPECT_EQ(vd::i18n::Set("xx"), "en");
    EXPECT_EQ(vd::i18n::Set("zh-hant"), "en");  // codes are exact
}

TEST_F(LangEnv, EnglishDictionaryLoads) {
    auto raw = vd::embeddedFile("locales/en.json");
    ASSERT_TRUE(raw.has_value());
    auto j = nlohmann::json::parse(*raw, nullptr, false);
    ASSERT_TRUE(j.is_object());
    ASSERT_FALSE(j.empty());
    ASSERT_EQ(vd::i18n::Set("en"), "en");
    EXPECT_EQ(vd::i18n::JSON(), *raw);
    for (auto it = j.begin(); it != j.end(); ++it) {
        ASSERT_TRUE(it.value().is_string()) << it.key();
        EXPECT_EQ(T(it.key()), it.value().get<std::string>());
    }
    // Languages without a dictionary yet still end as their code with Korean texts.
    for (auto code : vd::i18n::kLanguages) {
        std::string c(code);
        EXPECT_EQ(vd::i18n::Set(c), c);
        if (!vd::embeddedFile("locales/" + c + ".json")) {
            EXPECT_EQ(vd::i18n::JSON(), "{}");
        }
    }
}

#ifdef VD_TEST_SEAMS
// The page tests' pseudo-language replaces the chosen language's dictionary, for the
// server's texts and the page's alike; Korean, a missing file and a damaged one keep the
// built-in dictionary.
TEST_F(LangEnv, TestLocaleFileReplacesTheDictionary) {
    auto dir = std::filesystem::temp_directory_path() / ("vd-i18n-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto write = [&](const char* name, const std::string& bytes) {
        auto p = (dir / name).string();
        std::FILE* f = std::fopen(p.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return p;
    };
    const std::string pseudo = "{\n \"작업 시간이 초과되었습니다. ({0})\": \"⟦Thé öpéràtîöñ {0}···⟧\"\n}\n";
    const auto good = write("pseudo.json", pseudo);
    const auto bad = write("bad.json", "{\"a\": 1}");
    const std::string key = "작업 시간이 초과되었습니다. ({0})";
    const std::string english = "The operation timed out. (sleep)";

    EXPECT_EQ(vd::i18n::Init(vars({{"VD_LANG", "en"}, {"VD_TEST_LOCALE_FILE", good}})), "en");
    EXPECT_EQ(T(key, "sleep"), "⟦Thé öpéràtîöñ sleep···⟧");
    EXPECT_EQ(vd::i18n::JSON(), pseudo);

    EXPECT_EQ(vd::i18n::Init(vars({{"VD_LANG", "ko"}, {"VD_TEST_LOCALE_FILE", good}})), "ko");
    EXPECT_EQ(vd::i18n::JSON(), "{}");

    for (const std::string& path : {bad, (dir / "missing.json").string()}) {
        EXPECT_EQ(vd::i18n::Init(vars({{"VD_LANG", "en"}, {"VD_TEST_LOCALE_FILE", path}})), "en");
        EXPECT_EQ(T(key, "sleep"), english) << path;
    }
    std::filesystem::remove_all(dir);
}
#endif

}  // namespace
