#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "sharing.h"

using namespace vd::app;
namespace fs = std::filesystem;

namespace {

struct Tree {
    fs::path root;
    Tree() {
        char tmpl[] = "/tmp/vd-access-XXXXXX";
        root = mkdtemp(tmpl);
    }
    ~Tree() {
        std::error_code ec;
        fs::permissions(root, fs::perms::all, ec);
        fs::remove_all(root, ec);
    }
    std::string dir(const std::string& rel, mode_t mode) {
        fs::path p = root / rel;
        fs::create_directories(p);
        chmod(p.c_str(), mode);
        return p.string();
    }
};

mode_t modeOf(const std::string& p) {
    struct stat st {};
    stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

}  // namespace

TEST(ShareAccess, GuestsNeedEveryFolderAboveAndWriteForReadWrite) {
    Tree t;
    chmod(t.root.c_str(), 0700);  // a home folder others may not enter
    std::string mid = t.dir("music", 0755);
    std::string folder = t.dir("music/mix", 0755);

    ShareAccess rw = checkShareAccess(folder, false, true);
    EXPECT_TRUE(rw.needed());
    EXPECT_TRUE(rw.fixable());
    ASSERT_EQ(rw.enter.size(), 1u);
    EXPECT_EQ(rw.enter[0], t.root.string());
    EXPECT_FALSE(rw.needRead);
    EXPECT_TRUE(rw.needWrite);
    EXPECT_NE(shareAccessSummary(rw), "");
    EXPECT_NE(shareAccessWithout(rw), "");

    ShareAccess ro = checkShareAccess(folder, true, true);
    EXPECT_FALSE(ro.needWrite);
    EXPECT_EQ(ro.enter.size(), 1u);

    // Signing in with the user's own account needs nothing from others.
    EXPECT_FALSE(checkShareAccess(folder, false, false).needed());
}

TEST(ShareAccess, GrantAddsExactlyTheMissingBitsAndNothingBelow) {
    Tree t;
    chmod(t.root.c_str(), 0750);
    std::string folder = t.dir("share", 0700);
    std::string inner = t.dir("share/inner", 0700);
    ShareAccess a = checkShareAccess(folder, false, true);
    ASSERT_TRUE(a.needRead);
    ASSERT_TRUE(grantShareAccess(a));
    EXPECT_EQ(modeOf(t.root.string()), 0751u);
    EXPECT_EQ(modeOf(folder), 0707u);
    EXPECT_EQ(modeOf(inner), 0700u);  // never recursive
    EXPECT_FALSE(checkShareAccess(folder, false, true).needed());
}
