/*
 * Checks what a download must satisfy before and after the transfer, without fetching anything.
 * The address rule is tested alone with default and replaced domains, then through downloadUpdate,
 * which must refuse bad files with a readable message and leave the target folder empty. The last
 * test covers the look at a file's first bytes that tells an ELF program from other content.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "i18n.h"
#include "update.h"
#include "update_fixture.h"

namespace fs = std::filesystem;
using namespace vd::app;
using namespace vdtest::update;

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
    other.makerDomain = "maker.test";
    other.blogDomain = "blog.test";
    EXPECT_TRUE(downloadAllowed("https://dl.maker.test/v", other));
    EXPECT_TRUE(downloadAllowed("https://blog.test/v", other));
    EXPECT_FALSE(downloadAllowed("https://dl.vandrel.app/v", other));
}

TEST(Download, RefusedBeforeAnyRequest) {
    // Nothing listens on these names here; a refused address never gets that far.
    auto dir = tempDir("refused");
    // The expected messages below are the English ones.
    vd::i18n::Set("en");
    struct Case {
        UpdateFile f;
        std::string error;
    };
    const std::string bad = "The download address is not valid.";
    // The first two rows fail on the address, the next four on names that are not a plain file
    // name and could point outside the folder. The last has a good address and name but no hash to
    // verify against, hence the other message.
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
    Updater u(vd::Environment{}, UpdateSettings{});
    for (const auto& c : cases) {
        auto r = downloadUpdate(u, c.f, dir.string());
        ASSERT_FALSE(r) << c.f.url << " " << c.f.name;
        EXPECT_EQ(r.error().message(), c.error);
    }
    // A refusal must not leave an empty or partial file behind.
    EXPECT_TRUE(fs::is_empty(dir));
    vd::i18n::Set("ko");
    fs::remove_all(dir);
}

TEST(Download, LeadingBytes) {
    auto dir = tempDir("elf");
    // The literal is split because a hex escape takes every hex digit that follows: in "\x7fELF"
    // the E would be read as part of the number. This file is one byte shorter than the magic, so
    // a short read must not count as a match.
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
    // A file that cannot be opened gives false, not an exception.
    EXPECT_FALSE(fileStartsWith(dir / "missing", kElfMagic));
    EXPECT_TRUE(fileStartsWith("/bin/sh", kElfMagic));
    fs::remove_all(dir);
}
