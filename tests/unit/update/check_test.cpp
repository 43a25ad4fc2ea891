/*
 * Checks the decisions behind the update check that need no network: ordering and validating
 * versions, matching files to this computer, decoding the site's answer, filtering and localizing
 * web pages, and reading addresses from an environment snapshot. The table tests send each row
 * through one function and print its inputs on failure, so a new rule usually means a new row. The
 * interface language outlives a single test, so the test that changes it ends by setting "ko"
 * again. The last test uses a private configuration folder and reads the stored settings back from
 * disk.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "../common/fake_bin.h"
#include "config.h"
#include "environment.h"
#include "i18n.h"
#include "update.h"
#include "update_fixture.h"

namespace fs = std::filesystem;
using namespace vd::app;
using namespace vdtest::update;

TEST(Versions, Comparison) {
    struct Case {
        const char *a, *b;
        bool newer;
    };
    // Parts compare as numbers, so 2.10 beats 2.9, and a missing part counts as zero, so 2.7 and
    // 2.7.0 are equal in both directions. A leading "v", surrounding blanks and a "-beta" or
    // "+build5" tail do not disturb the numbers before them. An empty version is not newer than
    // anything here.
    constexpr std::array cases{
        Case{"2.8.0", "2.7.0", true},    Case{"2.7", "2.7.0", false},
        Case{"2.7.0", "2.7", false},     Case{"v2.8.0-beta", "2.7.0", true},
        Case{"2.10", "2.9", true},       Case{"2.9", "2.10", false},
        Case{" v2.7.1 ", "2.7.0", true}, Case{"2.7.0+build5", "2.7.0", false},
        Case{"2.x", "2.0", false},       Case{"3", "2.99.99", true},
        Case{"", "0.0.1", false},        Case{"2.7.0.1", "2.7.0", true},
    };
    for (const auto& [a, b, newer] : cases) EXPECT_EQ(versionNewer(a, b), newer) << a << " vs " << b;
}

TEST(Versions, ValidVersion) {
    for (const char* v : {"2.7", "2.7.0", "2.7.0.1", "0.0", "10.20.30"}) EXPECT_TRUE(validVersion(v)) << v;
    // Stricter than versionNewer: two to four purely numeric parts with single dots between them.
    // The "v" prefix, blanks and suffixes that the comparison tolerates are refused here.
    for (const char* v : {"2", "2.7.0.1.5", "2.x", "2..7", "2.8.0-beta", "", "-1.2", "v2.8", " 2.8", "2.8."})
        EXPECT_FALSE(validVersion(v)) << v;
}

TEST(Versions, NameHasVersion) {
    struct Case {
        const char *name, *version;
        bool match;
    };
    constexpr std::array cases{
        Case{"vandrel-2.8.0-x86_64.appimage", "2.8.0", true},
        Case{"vandrel-2.8.0-x86_64.appimage", "v2.8.0", true},
        Case{"vandrel-2.8.01-x86_64.appimage", "2.8.0", false},
        Case{"vandrel-12.8.0-x86_64.appimage", "2.8.0", false},
        Case{"vandrel-2.8.0.1-x86_64.appimage", "2.8.0", false},
        Case{"vandrel-2.8.0.appimage", "2.8.0", true},  // "." then a letter ends the version
        Case{"12.8.0 and 2.8.0", "2.8.0", true},        // a later occurrence is tried
        Case{"2.8.0", "2.8.0", true},
        Case{"vandrel-x86_64.appimage", "", false},
        Case{"vandrel-x86_64.appimage", "  ", false},
    };
    for (const auto& [name, version, match] : cases)
        EXPECT_EQ(nameHasVersion(name, version), match) << name << " " << version;
}

TEST(CheckService, FilesForThisComputer) {
    // On x86_64 Linux only the third entry passes: the first is for another system, the second for
    // another processor and the fourth carries version 2.7.9. The system name is compared without
    // regard to case.
    std::vector<UpdateFile> list{
        {"windows", "vandrel-2.8.0-x86_64.exe", "https://dl.vandrel.app/a", 1, kHash},
        {"Linux", "vandrel-2.8.0-aarch64.AppImage", "https://dl.vandrel.app/b", 1, kHash},
        {"Linux", "vandrel-2.8.0-x86_64.AppImage", "https://dl.vandrel.app/c", 1, kHash},
        {"linux", "vandrel-2.7.9-x86_64.AppImage", "https://dl.vandrel.app/d", 1, kHash},
    };
    auto picked = filesForThisComputer(list, "v2.8.0");
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0].url, "https://dl.vandrel.app/c");
    // Without a version no file can be tied to the release, so the result is empty rather than the
    // whole list.
    EXPECT_TRUE(filesForThisComputer(list, "").empty());
}

TEST(CheckService, DecodeAnswer) {
    // The unknown key "extra" is skipped, so the site can add fields without breaking programs
    // already installed.
    auto a = decodeSiteAnswer(R"({"latest":"2.8.0","url":"https://vandrel.blog/x","extra":1,
        "downloads":[{"os":"linux","name":"v.AppImage","url":"https://dl.vandrel.app/v","bytes":5,"sha256":"AB"}]})");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->latest, "2.8.0");
    ASSERT_EQ(a->downloads.size(), 1u);
    EXPECT_EQ(a->downloads[0].bytes, 5);
    // A wrong type, cut-off JSON and a top level that is no object each fail the whole decode; no
    // half-filled answer comes back.
    EXPECT_FALSE(decodeSiteAnswer(R"({"latest":5})"));
    EXPECT_FALSE(decodeSiteAnswer(R"({"latest":"2.8.0")"));
    EXPECT_FALSE(decodeSiteAnswer("[]"));
}

TEST(Pages, AddressRuleAndEnglishSection) {
    struct Case {
        const char* url;
        bool allowed;
    };
    // Needs https, no user part, and a host that is the program's domain, a subdomain of it or the
    // bare blog domain. Host and scheme ignore case, and a port is allowed. The subdomain test has
    // to include the dot, or evilvandrel.app would pass as ending in vandrel.app.
    constexpr std::array cases{
        Case{"https://vandrel.app/news", true},
        Case{"HTTPS://Vandrel.App/news", true},
        Case{"https://www.vandrel.app/news", true},
        Case{"https://a.b.vandrel.app:8443/news", true},
        Case{"https://vandrel.blog/post", true},
        Case{"https://www.vandrel.blog/post", false},  // the blog domain itself only
        Case{"https://vandrel.app.evil.example/", false},
        Case{"https://evilvandrel.app/", false},
        Case{"http://vandrel.app/", false},
        Case{"https://user:pw@vandrel.app/", false},
        Case{"https://user@vandrel.app/", false},
        Case{"not a url", false},
        Case{"", false},
    };
    const UpdateSettings st;
    for (const auto& [url, allowed] : cases) EXPECT_EQ(pageAllowed(url, st), allowed) << url;

    // Only blog addresses with a path change: languages other than Korean get "/en" put before the
    // path. A path already under /en stays as it is, so the prefix is not doubled.
    EXPECT_EQ(localizePage("https://vandrel.blog/2026/release", "de", st), "https://vandrel.blog/en/2026/release");
    EXPECT_EQ(localizePage("https://vandrel.blog/2026/release", "ko", st), "https://vandrel.blog/2026/release");
    EXPECT_EQ(localizePage("https://vandrel.blog/en/2026/release", "ja", st), "https://vandrel.blog/en/2026/release");
    EXPECT_EQ(localizePage("https://vandrel.app/release", "de", st), "https://vandrel.app/release");
    EXPECT_EQ(localizePage("https://vandrel.blog", "de", st), "https://vandrel.blog");
}

TEST(Pages, DefaultPageFollowsTheLanguage) {
    vd::i18n::Set("ko");
    EXPECT_EQ(defaultUpdatePage(), "https://vandrel.app/?from=vandrel");
    vd::i18n::Set("en");
    EXPECT_EQ(defaultUpdatePage(), "https://vandrel.app/en/?from=vandrel");
    // Tests elsewhere compare Korean messages without choosing a language first, so it must be put
    // back.
    vd::i18n::Set("ko");
}

TEST(Settings, EnvironmentReplacesTheAddressesWhole) {
    // A variable that is set but empty counts as unset and leaves the default in place.
    const UpdateSettings none = updateSettingsFrom(vd::environmentFrom({{"VD_MANIFEST_URL", ""}}));
    EXPECT_EQ(none.checkURL, std::string(kDefaultCheckURL));
    EXPECT_EQ(none.manifestURL, std::string(kDefaultManifestURL));
    EXPECT_TRUE(std::string(kDefaultCheckURL).ends_with("/api/app/check"));
    EXPECT_TRUE(std::string(kDefaultManifestURL).ends_with("/vandrel/downloads/program/launcher.json"));
    const UpdateSettings set = updateSettingsFrom(vd::environmentFrom(
        {{"VD_UPDATE_URL", "http://127.0.0.1:9/x"}, {"VD_MANIFEST_URL", "https://dl.vandrel.app:8443/l.json"}}));
    // The address is taken as given, including plain http and a port. The blog root has no
    // variable in this snapshot and keeps its default.
    EXPECT_EQ(set.checkURL, "http://127.0.0.1:9/x");
    EXPECT_EQ(set.manifestURL, "https://dl.vandrel.app:8443/l.json");
    EXPECT_EQ(set.blogRoot, std::string(kDefaultBlogRoot));
}

// The install number lives in the settings of a private configuration folder.
class InstallIdTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = tempDir("id");
        // Both variables point below root, so the test reads and writes no settings of the user
        // running it.
        env = vd::environmentFrom({{"XDG_CONFIG_HOME", (root / "cfg").string()}, {"HOME", root.string()}});
        sys.executablePath = [this] { return (root / "bin" / "vandrel").string(); };
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path root;
    vd::Environment env;
    ConfigSystem sys;
};

TEST_F(InstallIdTest, MadeOnceAndShortOnesReplaced) {
    fs::create_directories(root / "cfg" / "Vandrel");
    // 31 characters is one short of a full number, so the file loads but its number does not
    // count.
    writeFile(root / "cfg" / "Vandrel" / "vandrel.json", R"({"installId":")" + std::string(31, 'a') + R"("})");
    ConfigStore config(&sys);
    ASSERT_TRUE(config.load(env));
    std::string id = installID(config);
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    // The short number is replaced by a new one, not padded to length.
    EXPECT_NE(id, std::string(31, 'a') + "a");
    // A second call must return the stored number; a fresh one each time would make one
    // installation look like many.
    EXPECT_EQ(installID(config), id);
    EXPECT_NE(vdtest::readAll(root / "cfg" / "Vandrel" / "vandrel.json").find(id), std::string::npos);
}
