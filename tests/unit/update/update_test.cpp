/*
 * Exercises the update code from version strings and addresses up to the script that swaps the
 * program file and the routes that start it. The pure rules are tables run through one function,
 * with the failing input printed beside the result. File work happens in folders made by tempDir,
 * and the two fixtures clean theirs up in TearDown. The language, configSystem() and PATH belong
 * to the whole process, so a test that changes one sets it again before it ends; "ko" is the
 * language left for the next test. Route tests either call a handler directly or go through
 * Server::serve, which also applies the server's own checks.
 */
#include "update.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "../common/fake_bin.h"
#include "config.h"
#include "environment.h"
#include "i18n.h"
#include "process.h"
#include "server.h"
#include "services.h"

namespace fs = std::filesystem;
using namespace vd::app;

namespace {

// The parent folder must already exist, because the stream does not create it. Binary mode keeps
// bytes such as the ELF header exact, and truncating makes a second call replace the old contents.
void writeFile(const fs::path& p, std::string_view data) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << data;
}

// mkdtemp overwrites the six X's in place, so it needs the writable buffer of t, and the returned
// path is the finished name. The caller owns the folder and removes it. EXPECT is used because
// ASSERT can only stand in a function returning void.
fs::path tempDir(const char* tag) {
    std::string t = std::string("/tmp/vdu-") + tag + "-XXXXXX";
    EXPECT_NE(mkdtemp(t.data()), nullptr);
    return t;
}

// Has the length of a SHA-256 in hex, so it passes checks of form; it is not the digest of any
// file written here.
const std::string kHash = std::string(64, 'a');

}  // namespace

TEST(Versions, Comparison) {
    struct Case {
        const char *a, *b;
        bool newer;
    };
    // Parts compare as numbers, so 2.10 is above 2.9, and a missing part counts as 0, so 2.7 and
    // 2.7.0 are equal in both directions. Blanks around the text, a leading "v" and a "-" or "+"
    // suffix do not count. Text such as "2.x" or "" is never reported as newer here.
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
    // This rule is stricter than versionNewer: two to four numeric parts and nothing else. "v2.8"
    // and "2.8.0-beta" can be compared but are not valid.
    for (const char* v : {"2.7", "2.7.0", "2.7.0.1", "0.0", "10.20.30"}) EXPECT_TRUE(validVersion(v)) << v;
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
    std::vector<UpdateFile> list{
        {"windows", "vandrel-2.8.0-x86_64.exe", "https://dl.vandrel.app/a", 1, kHash},
        {"Linux", "vandrel-2.8.0-aarch64.AppImage", "https://dl.vandrel.app/b", 1, kHash},
        {"Linux", "vandrel-2.8.0-x86_64.AppImage", "https://dl.vandrel.app/c", 1, kHash},
        {"linux", "vandrel-2.7.9-x86_64.AppImage", "https://dl.vandrel.app/d", 1, kHash},
    };
    // Each rejected entry fails one test: the first its system, the second its processor, the
    // fourth its version. The function takes no processor argument, so this result holds on an
    // x86-64 Linux machine.
    auto picked = filesForThisComputer(list, "v2.8.0");
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0].url, "https://dl.vandrel.app/c");
    // Without a version to look for, no file is offered, rather than every file for this system.
    EXPECT_TRUE(filesForThisComputer(list, "").empty());
}

TEST(CheckService, DecodeAnswer) {
    // Unknown keys such as "extra" are skipped, and the two-letter sha256 still decodes: reading
    // the answer does not judge whether a file is usable.
    auto a = decodeSiteAnswer(R"({"latest":"2.8.0","url":"https://vandrel.blog/x","extra":1,
        "downloads":[{"os":"linux","name":"v.AppImage","url":"https://dl.vandrel.app/v","bytes":5,"sha256":"AB"}]})");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->latest, "2.8.0");
    ASSERT_EQ(a->downloads.size(), 1u);
    EXPECT_EQ(a->downloads[0].bytes, 5);
    // The three refusals are a value of the wrong type, text cut off before its end, and valid
    // JSON that is not an object.
    EXPECT_FALSE(decodeSiteAnswer(R"({"latest":5})"));
    EXPECT_FALSE(decodeSiteAnswer(R"({"latest":"2.8.0")"));
    EXPECT_FALSE(decodeSiteAnswer("[]"));
}

TEST(Pages, AddressRuleAndEnglishSection) {
    struct Case {
        const char* url;
        bool allowed;
    };
    // Only https passes, scheme and host ignore case, and a port is allowed. A subdomain counts
    // only after a dot, so "a.b.vandrel.app" passes while "evilvandrel.app" does not, and the
    // domain must end the host. A user name in the address refuses it even when the host is right.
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

    // For a language other than "ko", "/en" goes in front of the path, but only on the blog. The
    // address stays as it is when it already has "/en", when it has no path, or when it is on
    // another host.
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
    // The language is state of the whole process, so the value that later tests start from is set
    // again.
    vd::i18n::Set("ko");
}

TEST(Settings, EnvironmentReplacesTheAddressesWhole) {
    // A variable that is set but empty counts as not set, so both addresses keep their defaults.
    const UpdateSettings none = updateSettingsFrom(vd::environmentFrom({{"VD_MANIFEST_URL", ""}}));
    EXPECT_EQ(none.checkURL, std::string(kDefaultCheckURL));
    EXPECT_EQ(none.manifestURL, std::string(kDefaultManifestURL));
    EXPECT_TRUE(std::string(kDefaultCheckURL).ends_with("/api/app/check"));
    EXPECT_TRUE(std::string(kDefaultManifestURL).ends_with("/vandrel/downloads/program/launcher.json"));
    // The given text is taken as it stands, port and plain http included. Values without a
    // variable here, such as blogRoot, keep their default.
    const UpdateSettings set = updateSettingsFrom(vd::environmentFrom(
        {{"VD_UPDATE_URL", "http://127.0.0.1:9/x"}, {"VD_MANIFEST_URL", "https://dl.vandrel.app:8443/l.json"}}));
    EXPECT_EQ(set.checkURL, "http://127.0.0.1:9/x");
    EXPECT_EQ(set.manifestURL, "https://dl.vandrel.app:8443/l.json");
    EXPECT_EQ(set.blogRoot, std::string(kDefaultBlogRoot));
}

TEST(Manifest, CacheBreaker) {
    // The time is added with "?" or, when the address already has a query, with "&", so "ch=beta"
    // survives.
    EXPECT_EQ(cacheBroken("https://dl.vandrel.app/l.json", 1766400000), "https://dl.vandrel.app/l.json?t=1766400000");
    EXPECT_EQ(cacheBroken("https://dl.vandrel.app/l.json?ch=beta", 5), "https://dl.vandrel.app/l.json?ch=beta&t=5");
}

TEST(Manifest, Decode) {
    // A version of two parts is enough, and the unknown key "more" does no harm. The file, size
    // and sha256 at the top level land in top, apart from the entries under "files".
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
    // The app name must match in case too, so "vandrel" is refused. The message shows both values
    // as read, and a missing app appears as "".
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
    // Only the "launcher.json: " prefix is compared, as the rest of the text may come from the
    // JSON parser. The last size is 2^64 - 1: it fits an unsigned 64-bit number but not the signed
    // one that holds sizes.
    for (const char* bad :
         {"", "[1]", R"({"app":"Vandrel","version":2.8})", R"({"app":"Vandrel","version":"2.8")",
          R"({"app":"Vandrel","version":"2.8","files":{"linux-x86_64":"a"}})",
          // sizes that are no whole number of bytes, or past 64 bits
          R"({"app":"Vandrel","version":"2.8","size":1e65})", R"({"app":"Vandrel","version":"2.8","size":2.5})",
          R"({"app":"Vandrel","version":"2.8","files":{"linux-x86_64":{"size":18446744073709551615}}})"}) {
        auto r = decodeManifest(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_TRUE(r.error().message().starts_with("launcher.json: ")) << r.error().message();
    }
}

TEST(Manifest, FileForThisComputer) {
    const UpdateSettings st;
    // The query is here to show that it is dropped when a file name is resolved: the name replaces
    // "launcher.json?ch=1" and the folder before it stays.
    const std::string address = "https://dl.vandrel.app/vandrel/downloads/program/launcher.json?ch=1";
    // Builds a manifest with a single entry, for linux-x86_64, so each case below varies just the
    // file, size or digest.
    auto manifestWith = [](std::string file, std::int64_t size, std::string sha) {
        LauncherManifest m{"Vandrel", "2.8.0", "", {}, {}};
        m.files.push_back({"linux-x86_64", ManifestFile{std::move(file), size, std::move(sha)}});
        return m;
    };
    std::string upper(64, 'C');
    // "amd64" has to find the entry written as "linux-x86_64". The digest comes back in lower
    // case, so it can be compared with a computed one as plain text.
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
    // A relative name is joined to the manifest's folder, while a full address is kept unchanged,
    // query included. The name is the last part of the path without the query: a trailing slash is
    // ignored, an empty path gives "." and a path of slashes gives "/".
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
    // The word in the message tells which rule failed: "파일" for a bad digest length, size or
    // relative name, "주소" for a full address on a host or scheme that is not allowed. The
    // backslash case holds one backslash in the input and two in the message, because the name is
    // printed quoted and escaped.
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
        // An entry that exists but is unusable must stay distinct from having no entry for this
        // computer, so a caller can tell the two apart.
        EXPECT_FALSE(r.error().is(errNoFileForComputer));
    }

    // The top-level file serves Windows and the list holds only linux-aarch64. So linux/amd64
    // finds nothing, linux/arm64 finds the list entry, windows/amd64 falls back to w.exe, and
    // darwin does not get that fallback.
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

TEST(Download, AddressRule) {
    struct Case {
        const char* url;
        bool allowed;
    };
    constexpr std::array cases{
        Case{"https://vandrel.app/v", true},
        Case{"https://dl.vandrel.app/v", true},
        Case{"https://vandrel.blog/v", true},
        Case{"HTTPS://DL.Vandrel.Blog:8443/v", true},
        Case{"http://dl.vandrel.app/v", false},
        Case{"https://www.vandrel.app/v", false},
        Case{"https://x.dl.vandrel.app/v", false},
        Case{"https://dl.vandrel.app.evil.example/v", false},
        Case{"ftp://dl.vandrel.app/v", false},
        Case{"dl.vandrel.app/v", false},
        Case{"", false},
    };
    const UpdateSettings st;
    for (const auto& [url, allowed] : cases) EXPECT_EQ(downloadAllowed(url, st), allowed) << url;
    // Settings handed in replace the maker's domains whole.
    UpdateSettings other;
    // Only the bare domains are set; the "dl." host is derived from them, which is why
    // dl.maker.test is accepted without being named.
    other.makerDomain = "maker.test";
    other.blogDomain = "blog.test";
    EXPECT_TRUE(downloadAllowed("https://dl.maker.test/v", other));
    EXPECT_TRUE(downloadAllowed("https://blog.test/v", other));
    EXPECT_FALSE(downloadAllowed("https://dl.vandrel.app/v", other));
}

TEST(Download, RefusedBeforeAnyRequest) {
    // Nothing listens on these names here; a refused address never gets that far.
    auto dir = tempDir("refused");
    vd::i18n::Set("en");
    struct Case {
        UpdateFile f;
        std::string error;
    };
    const std::string bad = "The download address is not valid.";
    // The first two fail on scheme and host. The next four have a good address but a name that
    // could leave the folder or is no plain file name, and they give the same message. A missing
    // digest has its own message, since a download could not be verified against it.
    const std::vector<Case> cases{
        {{"linux", "v.AppImage", "http://dl.vandrel.app/v.AppImage", 1, kHash}, bad},
        {{"linux", "v.AppImage", "https://mirror.example/v.AppImage", 1, kHash}, bad},
        {{"linux", "a:b.AppImage", "https://dl.vandrel.app/v.AppImage", 1, kHash}, bad},
        {{"linux", "dir/", "https://dl.vandrel.app/v.AppImage", 1, kHash}, bad},
        {{"linux", "..", "https://dl.vandrel.app/v.AppImage", 1, kHash}, bad},
        {{"linux", "a\\b", "https://dl.vandrel.app/v.AppImage", 1, kHash}, bad},
        {{"linux", "v.AppImage", "https://dl.vandrel.app/v.AppImage", 1, ""},
         "The downloaded file is damaged. Please try again."},
    };
    // One Updater serves all cases, so a refusal must not leave it in a state that changes the
    // next answer.
    Updater u(vd::Environment{}, UpdateSettings{});
    for (const auto& c : cases) {
        auto r = downloadUpdate(u, c.f, dir.string());
        ASSERT_FALSE(r) << c.f.url << " " << c.f.name;
        EXPECT_EQ(r.error().message(), c.error);
    }
    // A refusal comes before any file is created, so not even a partial download is left behind.
    EXPECT_TRUE(fs::is_empty(dir));
    vd::i18n::Set("ko");
    fs::remove_all(dir);
}

TEST(Download, LeadingBytes) {
    auto dir = tempDir("elf");
    // The literal is split because a \x escape takes every hex digit that follows it, and "E" is
    // one: written together, "\x7fE" would be read as a single character. This file is one byte
    // shorter than the magic and must give false, not a match on the part that is there.
    writeFile(dir / "three",
              "\x7f"
              "EL");
    writeFile(dir / "elf",
              "\x7f"
              "ELF\x02\x01");
    writeFile(dir / "text", "#!/bin/sh\n");
    EXPECT_FALSE(fileStartsWith(dir / "three", kElfMagic));
    EXPECT_TRUE(fileStartsWith(dir / "elf", kElfMagic));
    EXPECT_FALSE(fileStartsWith(dir / "text", kElfMagic));
    EXPECT_FALSE(fileStartsWith(dir / "missing", kElfMagic));
    // Checks a real program, and relies on /bin/sh being an ELF binary, often reached through a
    // symbolic link.
    EXPECT_TRUE(fileStartsWith("/bin/sh", kElfMagic));
    fs::remove_all(dir);
}

TEST(Install, Plans) {
    auto dir = tempDir("plan");
    const std::string app = (dir / "Vandrel.AppImage").string();
    UpdateFile f{"linux", "Vandrel-2.8.0-x86_64.AppImage", "https://dl.vandrel.app/v", 10, kHash};
    // How this copy was installed, judged from APPIMAGE and APPDIR of a snapshot.
    auto from = [](std::map<std::string, std::string> vars) { return detectInstallation(vd::environmentFrom(vars)); };
    EXPECT_FALSE(makeUpdatePlan(f, from({})));
    EXPECT_FALSE(makeUpdatePlan(f, from({{"APPIMAGE", "Vandrel.AppImage"}})));        // relative: not ours to replace
    EXPECT_FALSE(makeUpdatePlan(f, from({{"APPIMAGE", "/proc/Vandrel.AppImage"}})));  // a folder nobody may write
    std::ofstream(app) << "an AppImage";
    // A file of that name that is not the running program (inherited from another AppImage).
    EXPECT_FALSE(makeUpdatePlan(f, from({{"APPIMAGE", app}, {"APPDIR", "/nonexistent-mount"}})));
    // The running program lies in the image mounted at APPDIR.
    const std::string mount = fs::path(runningExecutable()).parent_path().string();
    // The folder of the test binary plays the part of the mounted image, so the running program
    // counts as lying inside APPDIR. Here that half is right and the AppImage file itself is what
    // is absent.
    EXPECT_FALSE(makeUpdatePlan(f, from({{"APPIMAGE", (dir / "missing.AppImage").string()}, {"APPDIR", mount}})));
    // The baseline for the checks below: the file exists, its folder can be written and APPDIR
    // holds the running program. Each refusal after it changes one thing.
    const Installation inst = from({{"APPIMAGE", app}, {"APPDIR", mount}});
    // An AppImage in a folder nobody may write.
    EXPECT_FALSE(makeUpdatePlan(f, Installation{InstallKind::AppImage, {}, "/proc/Vandrel.AppImage"}));
    auto p = makeUpdatePlan(f, inst);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->kind, "linux-appimage");
    EXPECT_EQ(p->file, f);
    EXPECT_FALSE(makeUpdatePlan({"linux", "vandrel-2.8.0-x86_64.tar.gz", f.url, 10, kHash}, inst));
    EXPECT_FALSE(makeUpdatePlan({"linux", f.name, f.url, 0, kHash}, inst));  // cannot be verified
    EXPECT_FALSE(makeUpdatePlan({"linux", f.name, f.url, 10, ""}, inst));    // cannot be verified
    // The write probe is gone: only the AppImage is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    std::vector<UpdateFile> list{
        {"windows", "vandrel-x86_64.appimage", "https://dl.vandrel.app/w", 1, kHash},
        {"LINUX", "vandrel-aarch64.AppImage", "https://dl.vandrel.app/a", 1, kHash},
        {"Linux", "Vandrel-x86_64.AppImage", "https://dl.vandrel.app/l", 1, kHash},
        {"linux", "vandrel-2-x86_64.AppImage", "https://dl.vandrel.app/m", 1, kHash},
    };
    // The first entry that fits wins, so "/l" is chosen though "/m" fits as well. System names
    // match in any case. The expected entry again assumes an x86-64 machine.
    auto legacy = legacyUpdatePlan(list, inst);
    ASSERT_TRUE(legacy);
    EXPECT_EQ(legacy->file.url, "https://dl.vandrel.app/l");
    EXPECT_FALSE(legacyUpdatePlan({list[0], list[1]}, inst));
    fs::remove_all(dir);
}

// The hand-over script run for real: paths with quotes, blanks and "$(...)" stay one word.
TEST(Install, ScriptReplacesAndStarts) {
    auto root = tempDir("script");
    // If a quote were missing, the shell would run the text in "$(...)" and create a file named
    // pwned, which is looked for at the end.
    fs::path dir = root / "it's a $(touch pwned) dir";
    fs::create_directories(dir / "tmp's");
    fs::path app = dir / "Vandrel's.AppImage";
    fs::path ran = root / "ran";
    writeFile(app, "old");
    // The new program writes down the path it was started by. That shows it ran under the final
    // name, after the move, and not as the ".new" file.
    writeFile(dir / "Vandrel's.AppImage.new", "#!/bin/sh\necho \"$0\" > '" + ran.string() + "'\n");
    fs::permissions(dir / "Vandrel's.AppImage.new", fs::perms::owner_all);
    writeFile(dir / "tmp's" / "x", "left-over");

    // The child leaves through _exit so that it does not flush the test program's buffers or run
    // its exit handlers a second time. It must also be waited for: until then it stays a zombie
    // whose id still exists.
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);  // an id that no longer runs: the wait loop ends at once

    std::string script =
        updateScript(gone, (dir / "Vandrel's.AppImage.new").string(), app.string(), (dir / "tmp's").string());
    // A path that brought in a line break of its own, or a lost step, would change this count.
    EXPECT_EQ(std::count(script.begin(), script.end(), '\n'), 5);
    EXPECT_TRUE(script.starts_with("pid=" + std::to_string(gone) + "\n"));
    // A single quote inside a quoted word is written as '\'': close the quotes, add an escaped
    // quote, open them again.
    EXPECT_NE(script.find("'\\''"), std::string::npos);
    auto r = vd::runCmd(std::chrono::seconds(20), "/bin/sh", {"-c", script});
    ASSERT_TRUE(r.ok()) << r.error->message();
    // The started program can outlive the script, so its output may come a little later; the wait
    // is at most 100 times 50 ms, or 5 seconds.
    for (int i = 0; i < 100 && !fs::exists(ran); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(vdtest::readAll(ran), app.string() + "\n");
    EXPECT_FALSE(fs::exists(dir / "Vandrel's.AppImage.new"));
    // The folder still held the file "x", so it had to be removed with its contents.
    EXPECT_FALSE(fs::exists(dir / "tmp's"));
    // The first check covers the folder the tests run in, the second the folder that holds the
    // program, since a stray command could have run in either.
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(dir / "pwned"));
    fs::remove_all(root);
}

TEST(Install, ApplyRefusesWhatIsNotAProgram) {
    auto dir = tempDir("apply");
    writeFile(dir / "v.AppImage", "#!/bin/sh\necho not an ELF\n");
    const Installation inst{InstallKind::AppImage, {}, (dir / "Vandrel.AppImage").string()};
    // The size is correct, 10 bytes for the first line and 16 for the second, so a wrong length is
    // not what refuses this file.
    UpdatePlan plan{{"linux", "v.AppImage", "https://dl.vandrel.app/v", 26, kHash}, "linux-appimage"};
    vd::i18n::Set("en");
    auto st = applyUpdate(plan, (dir / "v.AppImage").string(), dir.string(), inst);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), "The downloaded file is damaged. Please try again.");
    // Refusing must leave nothing beside the installed program that could later be taken for a
    // finished update.
    EXPECT_FALSE(fs::exists(dir / "Vandrel.AppImage.new"));
    vd::i18n::Set("ko");
    fs::remove_all(dir);
}

// The install number lives in the settings of a private configuration folder.
class InstallIdTest : public ::testing::Test {
protected:
    // Points the configuration at the private folder twice over, through the variables and through
    // the reported place of the executable, so that the user's real settings are not touched.
    void SetUp() override {
        root = tempDir("id");
        env = vd::environmentFrom({{"XDG_CONFIG_HOME", (root / "cfg").string()}, {"HOME", root.string()}});
        configSystem().executablePath = [this] { return (root / "bin" / "vandrel").string(); };
    }
    void TearDown() override {
        // The replaced function holds a pointer to this fixture, so it has to go before the
        // fixture is destroyed.
        configSystem() = {};
        fs::remove_all(root);
    }
    fs::path root;
    vd::Environment env;
};

TEST_F(InstallIdTest, MadeOnceAndShortOnesReplaced) {
    fs::create_directories(root / "cfg" / "Vandrel");
    // The stored number has 31 characters, one short of the 32 that are expected, so it has to be
    // replaced.
    writeFile(root / "cfg" / "Vandrel" / "vandrel.json", R"({"installId":")" + std::string(31, 'a') + R"("})");
    // installID takes no environment, so the shared store must be loaded from this one first;
    // otherwise the number would not come from the private folder.
    ASSERT_TRUE(configStore().load(env));
    std::string id = installID();
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    // The short number is thrown away, not padded to full length.
    EXPECT_NE(id, std::string(31, 'a') + "a");
    EXPECT_EQ(installID(), id);
    // The second call could have been answered from memory; finding the number in the file shows
    // that it outlasts the program.
    EXPECT_NE(vdtest::readAll(root / "cfg" / "Vandrel" / "vandrel.json").find(id), std::string::npos);
}

// The routes without HTTP: status, the no-new-version answer, the manual install that ends
// the program, and one download for two quick requests.
class UpdateRoutesTest : public ::testing::Test {
protected:
    // Puts a stand-alone xdg-open first in PATH. It appends its argument to "opened", so no
    // browser starts and the test can read which pages were asked for.
    void SetUp() override {
        bin = tempDir("routes");
        writeFile(bin / "xdg-open", "#!/bin/sh\necho \"$1\" >> '" + (bin / "opened").string() + "'\n");
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
        vd::i18n::Set("en");
    }
    void TearDown() override {
        setenv("PATH", oldPath.c_str(), 1);
        vd::i18n::Set("ko");
        fs::remove_all(bin);
    }
    // Calls the handler without the server's dispatch, so the session token plays no part here;
    // the last test of this fixture covers that.
    Response call(Server& s, const Handler& h) {
        Request r;
        r.method = "POST";
        Response w;
        h(s, r, w);
        return w;
    }
    // The install request on this test's own update state.
    Handler install() {
        // The handler captures the fixture and uses its u, so it must not be called after the test
        // has ended.
        return [this](Server& s, const Request& r, Response& w) { apiUpdateInstall(s, u, r, w); };
    }
    // Each test gets a new fixture object and with it a fresh update state. It is shared because
    // the install and the routes take the pointer itself, not a reference as apiUpdate does.
    std::shared_ptr<Updater> u = std::make_shared<Updater>(vd::Environment{}, UpdateSettings{});
    fs::path bin;
    std::string oldPath;
};

TEST_F(UpdateRoutesTest, StatusBeforeTheCheck) {
    Server s;
    Response w;
    apiUpdate(s, *u, Request{}, w);
    EXPECT_EQ(w.status, 200);
    // Parsed values are compared, so the order of keys and the spacing do not matter. An empty
    // Environment has no APPIMAGE, and the install kind is "source".
    EXPECT_EQ(nlohmann::json::parse(w.body),
              nlohmann::json::parse(R"({"update":{"checked":false,"available":false,"latest":"","url":"","auto":false,
                                        "install":"source","package":"","remind":true},
                                        "progress":{"stage":"","received":0,"total":0}})"));
}

TEST_F(UpdateRoutesTest, NoNewVersion) {
    Server s;
    u->setChecked(UpdateInfo{true, false, "2.7.0", "https://vandrel.app/en/?from=vandrel", false}, std::nullopt);
    auto w = call(s, install());
    EXPECT_EQ(w.status, 400);
    EXPECT_EQ(nlohmann::json::parse(w.body)["error"], "There is no new version.");
    // The lock was given back: the same answer again, not "already running".
    EXPECT_EQ(call(s, install()).status, 400);
    EXPECT_FALSE(s.quitting());
}

TEST_F(UpdateRoutesTest, WithoutAPlanThePageOpensAndTheProgramEnds) {
    Server s;
    // A new version is available but there is no plan, so the answer says "auto":false and the
    // user is sent to the page to install by hand.
    u->setChecked(UpdateInfo{true, true, "2.8.0", "https://vandrel.blog/en/r", false}, std::nullopt);
    auto w = call(s, install());
    EXPECT_EQ(nlohmann::json::parse(w.body), nlohmann::json::parse(R"({"ok":true,"auto":false})"));
    auto start = std::chrono::steady_clock::now();
    // The reply comes first and the shutdown follows from a delayed task, so the end has to be
    // polled for, with a limit of 5 seconds.
    while (!s.quitting() && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(s.quitting());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the delayed task leaves shutdown()
    // The 100 ms pause above counts towards the 400, so this asks for roughly 300 ms between the
    // reply and the shutdown, time for the answer to reach the browser.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
    // The page is opened by a separate process, which may write its line after the server has
    // begun to quit; the wait is at most 2 seconds.
    for (int i = 0; i < 100 && !fs::exists(bin / "opened"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(vdtest::readAll(bin / "opened"), "https://vandrel.blog/en/r\n");
}

TEST_F(UpdateRoutesTest, TheInstallNeedsTheSessionToken) {
    Server s{8270};
    AppServices a;
    registerUpdateRoutes(s, a, u);
    EXPECT_EQ(a.atStart.size(), 1u);  // the check, left for the start
    u->setChecked(UpdateInfo{true, true, "2.8.0", "https://vandrel.app/en/?from=vandrel", false}, std::nullopt);
    // Sends a request through the server's own dispatch, with the Host and peer of a local browser
    // but without a session token.
    auto serve = [&](const char* method, const char* path) {
        Request r;
        r.method = method;
        r.path = path;
        r.target = path;
        r.headers = {{"host", "127.0.0.1:8270"}};
        r.peer = "127.0.0.1";
        Response w;
        s.serve(r, w);
        return w;
    };
    Response status = serve("GET", "/api/update");
    EXPECT_EQ(status.status, 200);
    EXPECT_EQ(nlohmann::json::parse(status.body)["update"]["latest"], "2.8.0");
    // Reading the status works without the token, while the request that changes something is
    // refused, even though a new version is available.
    EXPECT_EQ(serve("POST", "/api/update/install").status, 403);
    // A shutdown that had been started would come only after a delay, so checking at once would
    // prove nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_FALSE(s.quitting());  // nothing was started: no page, no end
    EXPECT_FALSE(fs::exists(bin / "opened"));
}

namespace vd::app {
namespace {

TEST(InstallKind, AppImageOnlyWhenItIsTheRunningProgram) {
    auto dir = tempDir("kind");
    const std::string app = (dir / "Vandrel.AppImage").string();
    std::ofstream(app) << "image";
    const std::string exe = runningExecutable();
    ASSERT_FALSE(exe.empty());
    // The folder of the test binary stands for the mount of the AppImage, because the real running
    // program is what gets looked for there.
    const std::string mount = fs::path(exe).parent_path().string();
    struct Case {
        std::optional<std::string> appImage, appDir;
        bool is;
    };
    const std::array<Case, 7> cases{{
        {app, mount, true},
        {app, std::nullopt, false},          // APPIMAGE alone, left by another AppImage
        {app, "/usr", false},                // another image's mount
        {app, "/", false},                   // everything is under "/"
        {"Vandrel.AppImage", mount, false},  // relative
        {dir.string(), mount, false},        // a folder
        {(dir / "gone").string(), mount, false},
    }};
    for (const auto& c : cases) EXPECT_EQ(appImageFile(c.appImage, c.appDir, exe).has_value(), c.is) << *c.appImage;
    // The program run as the file itself.
    EXPECT_EQ(appImageFile(exe, std::nullopt, exe), exe);
    fs::remove_all(dir);
}

TEST(InstallKind, PackagedWhenTheProgramsListHoldsTheBinary) {
    auto dir = tempDir("dpkg");
    std::ofstream(dir / "vandrel.list") << "/.\n/usr\n/usr/bin\n/usr/bin/vandrel\n/usr/share/doc/vandrel\n";
    // The owner is the name of the list file that holds this exact path, without its ".list"
    // ending.
    EXPECT_EQ(dpkgOwner("/usr/bin/vandrel", dir.string()), "vandrel");
    // Not listed, and not where packages install: no query, a source build.
    EXPECT_EQ(dpkgOwner("/home/minji/src/vandrel/build/src/app/vandrel", dir.string()), "");
    EXPECT_EQ(dpkgOwner("/usr/local/bin/vandrel", dir.string()), "");
    EXPECT_EQ(dpkgOwner("", dir.string()), "");
    fs::remove(dir / "vandrel.list");
    // dpkg adds the architecture to the list name of some packages; the part from the colon on is
    // not in the result.
    std::ofstream(dir / "vandrel:amd64.list") << "/usr/bin/vandrel\n";
    EXPECT_EQ(dpkgOwner("/usr/bin/vandrel", dir.string()), "vandrel");
    fs::remove_all(dir);
}

TEST(InstallKind, ClosableNoticeAtMostOnceADay) {
    constexpr std::int64_t now = 1'800'000'000, day = 24 * 3600;
    // A last time of 0 means no notice was shown yet. A day is 86,400 seconds: after 86,399 the
    // notice is still held back, and at exactly 86,400 it is due.
    EXPECT_TRUE(noticeDue(now, 0));
    EXPECT_FALSE(noticeDue(now, now));
    EXPECT_FALSE(noticeDue(now, now - day + 1));
    EXPECT_TRUE(noticeDue(now, now - day));
    EXPECT_TRUE(noticeDue(now, now + 60));  // the clock was set back
}

}  // namespace
}  // namespace vd::app
