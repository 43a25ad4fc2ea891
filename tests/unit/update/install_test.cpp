#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../common/fake_bin.h"
#include "environment.h"
#include "i18n.h"
#include "process.h"
#include "update.h"
#include "update_fixture.h"

namespace fs = std::filesystem;
using namespace vd::app;
using namespace vdtest::update;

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
    EXPECT_FALSE(makeUpdatePlan(f, from({{"APPIMAGE", (dir / "missing.AppImage").string()}, {"APPDIR", mount}})));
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
    auto legacy = legacyUpdatePlan(list, inst);
    ASSERT_TRUE(legacy);
    EXPECT_EQ(legacy->file.url, "https://dl.vandrel.app/l");
    EXPECT_FALSE(legacyUpdatePlan({list[0], list[1]}, inst));
    fs::remove_all(dir);
}

// The hand-over script run for real: paths with quotes, blanks and "$(...)" stay one word.
TEST(Install, ScriptReplacesAndStarts) {
    auto root = tempDir("script");
    fs::path dir = root / "it's a $(touch pwned) dir";
    fs::create_directories(dir / "tmp's");
    fs::path app = dir / "Vandrel's.AppImage";
    fs::path ran = root / "ran";
    writeFile(app, "old");
    writeFile(dir / "Vandrel's.AppImage.new", "#!/bin/sh\necho \"$0\" > '" + ran.string() + "'\n");
    fs::permissions(dir / "Vandrel's.AppImage.new", fs::perms::owner_all);
    writeFile(dir / "tmp's" / "x", "left-over");

    pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);  // an id that no longer runs: the wait loop ends at once

    std::string script =
        updateScript(gone, (dir / "Vandrel's.AppImage.new").string(), app.string(), (dir / "tmp's").string());
    EXPECT_EQ(std::count(script.begin(), script.end(), '\n'), 5);
    EXPECT_TRUE(script.starts_with("pid=" + std::to_string(gone) + "\n"));
    EXPECT_NE(script.find("'\\''"), std::string::npos);
    auto r = vd::runCmd(std::chrono::seconds(20), "/bin/sh", {"-c", script});
    ASSERT_TRUE(r.ok()) << r.error->message();
    for (int i = 0; i < 100 && !fs::exists(ran); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(vdtest::readAll(ran), app.string() + "\n");
    EXPECT_FALSE(fs::exists(dir / "Vandrel's.AppImage.new"));
    EXPECT_FALSE(fs::exists(dir / "tmp's"));
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(dir / "pwned"));
    fs::remove_all(root);
}

TEST(Install, ApplyRefusesWhatIsNotAProgram) {
    auto dir = tempDir("apply");
    writeFile(dir / "v.AppImage", "#!/bin/sh\necho not an ELF\n");
    const Installation inst{InstallKind::AppImage, {}, (dir / "Vandrel.AppImage").string()};
    UpdatePlan plan{{"linux", "v.AppImage", "https://dl.vandrel.app/v", 26, kHash}, "linux-appimage"};
    vd::i18n::Set("en");
    auto st = applyUpdate(plan, (dir / "v.AppImage").string(), dir.string(), inst);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), "The downloaded file is damaged. Please try again.");
    EXPECT_FALSE(fs::exists(dir / "Vandrel.AppImage.new"));
    vd::i18n::Set("ko");
    fs::remove_all(dir);
}

namespace vd::app {
namespace {

TEST(InstallKind, AppImageOnlyWhenItIsTheRunningProgram) {
    auto dir = tempDir("kind");
    const std::string app = (dir / "Vandrel.AppImage").string();
    std::ofstream(app) << "image";
    const std::string exe = runningExecutable();
    ASSERT_FALSE(exe.empty());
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
    EXPECT_EQ(dpkgOwner("/usr/bin/vandrel", dir.string()), "vandrel");
    // Not listed, and not where packages install: no query, a source build.
    EXPECT_EQ(dpkgOwner("/home/minji/src/vandrel/build/src/app/vandrel", dir.string()), "");
    EXPECT_EQ(dpkgOwner("/usr/local/bin/vandrel", dir.string()), "");
    EXPECT_EQ(dpkgOwner("", dir.string()), "");
    fs::remove(dir / "vandrel.list");
    std::ofstream(dir / "vandrel:amd64.list") << "/usr/bin/vandrel\n";
    EXPECT_EQ(dpkgOwner("/usr/bin/vandrel", dir.string()), "vandrel");
    fs::remove_all(dir);
}

}  // namespace
}  // namespace vd::app
