/*
 * Follows launcher.json from text to a downloadable file. decodeManifest checks the JSON shape,
 * the app name and the version; fileFor then picks the entry for a system and processor, resolves
 * its address against the manifest's own and validates name, size and hash. Errors start with
 * "launcher.json: ", and a missing entry has its own error so callers can tell it from a broken
 * one. No language is set here, so the Korean messages depend on other tests restoring it.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "update.h"
#include "update_fixture.h"

namespace fs = std::filesystem;
using namespace vd::app;
using namespace vdtest::update;

TEST(Manifest, CacheBreaker) {
    // The time makes each address different, so a cache cannot answer with an old manifest. It
    // joins with "&" when the address already has a query.
    EXPECT_EQ(cacheBroken("https://dl.vandrel.app/l.json", 1766400000), "https://dl.vandrel.app/l.json?t=1766400000");
    EXPECT_EQ(cacheBroken("https://dl.vandrel.app/l.json?ch=beta", 5), "https://dl.vandrel.app/l.json?ch=beta&t=5");
}

TEST(Manifest, Decode) {
    // The top-level file, size and sha256 land in top, the per-system entries in files. The hashes
    // "x" and "b" pass because decoding does not judge them; fileFor does.
    auto ok = decodeManifest(R"({"app":"Vandrel","version":"2.8","date":"2026-12-01","file":"w.exe","size":3,
        "sha256":"x","files":{"linux-x86_64":{"file":"a.AppImage","size":10,"sha256":"b"}},"more":true})");
    ASSERT_TRUE(ok) << ok.error().message();
    EXPECT_EQ(ok->version, "2.8");
    EXPECT_EQ(ok->top.file, "w.exe");
    ASSERT_EQ(ok->files.size(), 1u);

    struct Case {
        const char* body;
        const char* error;
    };
    // The app name must match exactly, case included, and a missing one reads as empty. The
    // message quotes both values, so it shows which of the two was wrong.
    constexpr std::array cases{
        Case{R"({"app":"vandrel","version":"2.8.0"})", R"(launcher.json: app="vandrel" version="2.8.0")"},
        Case{R"({"app":"Vandrel","version":"2.8.0-beta"})", R"(launcher.json: app="Vandrel" version="2.8.0-beta")"},
        Case{R"({"version":"2.8.0"})", R"(launcher.json: app="" version="2.8.0")"},
    };
    for (const auto& [body, error] : cases) {
        auto r = decodeManifest(body);
        ASSERT_FALSE(r) << body;
        EXPECT_EQ(r.error().message(), error);
    }
    for (const char* bad :
         {"", "[1]", R"({"app":"Vandrel","version":2.8})", R"({"app":"Vandrel","version":"2.8")",
          R"({"app":"Vandrel","version":"2.8","files":{"linux-x86_64":"a"}})",
          // sizes that are no whole number of bytes, or past 64 bits
          R"({"app":"Vandrel","version":"2.8","size":1e65})", R"({"app":"Vandrel","version":"2.8","size":2.5})",
          R"({"app":"Vandrel","version":"2.8","files":{"linux-x86_64":{"size":18446744073709551615}}})"}) {
        auto r = decodeManifest(bad);
        ASSERT_FALSE(r) << bad;
        // Only the prefix is fixed, since the rest depends on what went wrong in the text.
        EXPECT_TRUE(r.error().message().starts_with("launcher.json: ")) << r.error().message();
    }
}

TEST(Manifest, FileForThisComputer) {
    const UpdateSettings st;
    // The query belongs to the manifest alone: it must be gone before a relative file name is
    // joined to the folder.
    const std::string address = "https://dl.vandrel.app/vandrel/downloads/program/launcher.json?ch=1";
    auto manifestWith = [](std::string file, std::int64_t size, std::string sha) {
        LauncherManifest m{"Vandrel", "2.8.0", "", {}, {}};
        // The manifest says x86_64 where callers pass "amd64", so fileFor has to translate the
        // processor name; "arm64" likewise finds linux-aarch64.
        m.files.push_back({"linux-x86_64", ManifestFile{std::move(file), size, std::move(sha)}});
        return m;
    };
    // An upper-case hash is accepted and returned in lower case, so later comparisons need only
    // one form.
    std::string upper(64, 'C');
    auto f = fileFor(manifestWith("Vandrel-2.8.0-x86_64.AppImage", 123, upper), "linux", "amd64", address, st);
    ASSERT_TRUE(f) << f.error().message();
    EXPECT_EQ(f->os, "linux");
    EXPECT_EQ(f->name, "Vandrel-2.8.0-x86_64.AppImage");
    EXPECT_EQ(f->url, "https://dl.vandrel.app/vandrel/downloads/program/Vandrel-2.8.0-x86_64.AppImage");
    EXPECT_EQ(f->bytes, 123);
    EXPECT_EQ(f->sha256, std::string(64, 'c'));

    struct Good {
        const char *file, *url, *name;
    };
    // A relative path is joined to the manifest's folder, a full address is kept unchanged with
    // its query. The name is the last path element without query or trailing slashes: "/files/"
    // gives "files", no path gives "." and a path of slashes only gives "/".
    constexpr std::array good{
        Good{"sub/v.AppImage", "https://dl.vandrel.app/vandrel/downloads/program/sub/v.AppImage", "v.AppImage"},
        Good{"https://dl.vandrel.blog/x/v.AppImage?sig=1", "https://dl.vandrel.blog/x/v.AppImage?sig=1", "v.AppImage"},
        Good{"https://vandrel.app/files/", "https://vandrel.app/files/", "files"},
        Good{"https://vandrel.app", "https://vandrel.app", "."},
        Good{"https://vandrel.app//", "https://vandrel.app//", "/"},
    };
    for (const auto& [file, url, name] : good) {
        auto r = fileFor(manifestWith(file, 1, kHash), "linux", "amd64", address, st);
        ASSERT_TRUE(r) << file << ": " << r.error().message();
        EXPECT_EQ(r->url, url);
        EXPECT_EQ(r->name, name) << file;
    }

    struct Bad {
        std::string file;
        std::int64_t size;
        std::string sha;
        std::string error;
    };
    // Bad hashes, sizes and relative paths are reported as the file, full addresses outside the
    // download rule as the address. A hash of 63 characters is one too short, and a size of 0
    // cannot be verified. The message escapes the backslash, so one in the name appears as two.
    const std::vector<Bad> bad{
        {"v.AppImage", 1, std::string(63, 'a'), R"(launcher.json: 파일 "v.AppImage")"},
        {"v.AppImage", 0, kHash, R"(launcher.json: 파일 "v.AppImage")"},
        {"../v.AppImage", 1, kHash, R"(launcher.json: 파일 "../v.AppImage")"},
        {"a\\v.AppImage", 1, kHash, R"(launcher.json: 파일 "a\\v.AppImage")"},
        {"/v.AppImage", 1, kHash, R"(launcher.json: 파일 "/v.AppImage")"},
        {"https://evil.example/v.AppImage", 1, kHash, R"(launcher.json: 주소 "https://evil.example/v.AppImage")"},
        {"https://x.dl.vandrel.app/v.AppImage", 1, kHash,
         R"(launcher.json: 주소 "https://x.dl.vandrel.app/v.AppImage")"},
        {"http://dl.vandrel.app/v.AppImage", 1, kHash, R"(launcher.json: 주소 "http://dl.vandrel.app/v.AppImage")"},
    };
    for (const auto& b : bad) {
        auto r = fileFor(manifestWith(b.file, b.size, b.sha), "linux", "amd64", address, st);
        ASSERT_FALSE(r) << b.file;
        EXPECT_EQ(r.error().message(), b.error);
        // A broken entry must not look like a missing one.
        EXPECT_FALSE(r.error().is(errNoFileForComputer));
    }

    // The top-level file stands for Windows only: Linux on amd64 finds nothing although w.exe is
    // there, and so does darwin further down.
    LauncherManifest none{"Vandrel", "2.8.0", "", {"w.exe", 1, kHash}, {{"linux-aarch64", {"a", 1, kHash}}}};
    auto r = fileFor(none, "linux", "amd64", address, st);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(errNoFileForComputer));
    EXPECT_EQ(r.error().message(), "launcher.json: 이 컴퓨터용 파일이 없습니다");
    auto arm = fileFor(none, "linux", "arm64", address, st);
    ASSERT_TRUE(arm);
    auto win = fileFor(none, "windows", "amd64", address, st);
    ASSERT_TRUE(win);
    EXPECT_EQ(win->os, "windows");
    EXPECT_TRUE(fileFor(none, "darwin", "arm64", address, st).error().is(errNoFileForComputer));
}
