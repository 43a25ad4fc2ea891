#include "environment.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace {

TEST(Environment, SnapshotOfTheNamedVariablesAndTheAccount) {
    auto env = vd::environmentFrom(
        {{"HOME", "/h"}, {"TMPDIR", "/t"}, {"LANG", "de_DE.UTF-8"}, {"VD_LANG", ""}, {"USER", "other"}, {"X", "y"}},
        "minji", "/home/minji");
    EXPECT_EQ(env.home, "/h");
    EXPECT_EQ(env.tmpDir, "/t");
    EXPECT_EQ(env.lang, "de_DE.UTF-8");
    EXPECT_EQ(env.vdLang, "");
    EXPECT_EQ(env.user, "minji");  // USER is never the account
    EXPECT_EQ(env.accountHome, "/home/minji");
    EXPECT_EQ(vd::environmentFrom({}), vd::Environment{});
}

TEST(Environment, ReadsTheProcessAndThePasswordDatabase) {
    // A snapshot is taken once: a later change of the process environment is not in it.
    ::setenv("XDG_CURRENT_DESKTOP", "vdf-desk", 1);
    ::setenv("USER", "vdf-not-the-account", 1);
    auto env = vd::readEnvironment();
    ::unsetenv("XDG_CURRENT_DESKTOP");
    EXPECT_EQ(env.currentDesktop, "vdf-desk");
    const passwd* pw = ::getpwuid(::geteuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(env.user, pw->pw_name);
    EXPECT_EQ(env.accountHome, pw->pw_dir);
    EXPECT_EQ(vd::readEnvironment().currentDesktop, "");
}

}  // namespace
