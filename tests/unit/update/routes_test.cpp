/*
 * Drives the update routes in-process, with no socket and no real browser. The first tests call
 * the handlers directly on the fixture's own Updater, whose state is set through setChecked
 * instead of a network check; the session token test goes through Server::serve, where requests
 * are screened first. A fake xdg-open placed first in PATH records each opened page in a file.
 * Ending the program shows as quitting(), which is set from a delayed task, so tests have to wait
 * for it.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "../common/fake_bin.h"
#include "environment.h"
#include "i18n.h"
#include "server.h"
#include "services.h"
#include "update.h"
#include "update_fixture.h"

namespace fs = std::filesystem;
using namespace vd::app;
using namespace vdtest::update;

// The routes without HTTP: status, the no-new-version answer, the manual install that ends
// the program, and one download for two quick requests.
class UpdateRoutesTest : public ::testing::Test {
protected:
    void SetUp() override {
        bin = tempDir("routes");
        // Appends one line per call, so the file shows both which page was opened and how often.
        writeFile(bin / "xdg-open", "#!/bin/sh\necho \"$1\" >> '" + (bin / "opened").string() + "'\n");
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        // Copied into a string because setenv may invalidate the pointer that getenv returned.
        oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
        vd::i18n::Set("en");
    }
    void TearDown() override {
        setenv("PATH", oldPath.c_str(), 1);
        vd::i18n::Set("ko");
        fs::remove_all(bin);
    }
    // Calls the handler without the server's request checks, so no host header or session token is
    // needed.
    Response call(Server& s, const Handler& h) {
        Request r;
        r.method = "POST";
        Response w;
        h(s, r, w);
        return w;
    }
    // The install request on this test's own update state.
    Handler install() {
        // The handler holds this fixture by pointer and must not outlive the test.
        return [this](Server& s, const Request& r, Response& w) { apiUpdateInstall(s, u, r, w); };
    }
    // GoogleTest builds a new fixture for each test, so no check result or running install carries
    // over.
    std::shared_ptr<Updater> u = std::make_shared<Updater>(vd::Environment{}, UpdateSettings{});
    fs::path bin;
    std::string oldPath;
};

TEST_F(UpdateRoutesTest, StatusBeforeTheCheck) {
    Server s;
    Response w;
    apiUpdate(s, *u, Request{}, w);
    EXPECT_EQ(w.status, 200);
    // The empty environment names no AppImage, so the install kind is "source". Comparing the
    // whole object also catches added or renamed keys that the page would have to know.
    EXPECT_EQ(nlohmann::json::parse(w.body),
              nlohmann::json::parse(R"({"update":{"checked":false,"available":false,"latest":"","url":"","auto":false,
                                        "install":"source","package":"","remind":true},
                                        "progress":{"stage":"","received":0,"total":0}})"));
}

TEST_F(UpdateRoutesTest, NoNewVersion) {
    Server s;
    // Checked, but nothing newer available, and no plan.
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
    // A newer version without a plan cannot be installed by the program itself, so the answer says
    // auto false and the user is sent to the page.
    u->setChecked(UpdateInfo{true, true, "2.8.0", "https://vandrel.blog/en/r", false}, std::nullopt);
    auto w = call(s, install());
    EXPECT_EQ(nlohmann::json::parse(w.body), nlohmann::json::parse(R"({"ok":true,"auto":false})"));
    // The clock starts once the answer is back: the end must follow the response, not cut it off.
    auto start = std::chrono::steady_clock::now();
    while (!s.quitting() && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(s.quitting());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the delayed task leaves shutdown()
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
    // The opener runs as its own process and may write after the quit flag is seen, so this waits
    // up to about two seconds.
    for (int i = 0; i < 100 && !fs::exists(bin / "opened"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Exactly one line: the page was opened once.
    EXPECT_EQ(vdtest::readAll(bin / "opened"), "https://vandrel.blog/en/r\n");
}

TEST_F(UpdateRoutesTest, TheInstallNeedsTheSessionToken) {
    // The port has to agree with the Host header sent below.
    Server s{8270};
    AppServices a;
    registerUpdateRoutes(s, a, u);
    EXPECT_EQ(a.atStart.size(), 1u);  // the check, left for the start
    u->setChecked(UpdateInfo{true, true, "2.8.0", "https://vandrel.app/en/?from=vandrel", false}, std::nullopt);
    auto serve = [&](const char* method, const char* path) {
        Request r;
        r.method = method;
        r.path = path;
        r.target = path;
        // Host and peer are those of a genuine local request, so the missing token is the one
        // thing left to refuse.
        r.headers = {{"host", "127.0.0.1:8270"}};
        r.peer = "127.0.0.1";
        Response w;
        s.serve(r, w);
        return w;
    };
    Response status = serve("GET", "/api/update");
    EXPECT_EQ(status.status, 200);
    EXPECT_EQ(nlohmann::json::parse(status.body)["update"]["latest"], "2.8.0");
    // Reading the status works without the token; starting an install does not.
    EXPECT_EQ(serve("POST", "/api/update/install").status, 403);
    // Longer than the delay before a manual install ends the program, so a wrongly started one
    // would show by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_FALSE(s.quitting());  // nothing was started: no page, no end
    EXPECT_FALSE(fs::exists(bin / "opened"));
}

namespace vd::app {
namespace {

TEST(InstallKind, ClosableNoticeAtMostOnceADay) {
    // A day is 86400 seconds: 86399 after the last notice is too early, exactly 86400 is due. A
    // last time of 0 is due as well.
    constexpr std::int64_t now = 1'800'000'000, day = 24 * 3600;
    EXPECT_TRUE(noticeDue(now, 0));
    EXPECT_FALSE(noticeDue(now, now));
    EXPECT_FALSE(noticeDue(now, now - day + 1));
    EXPECT_TRUE(noticeDue(now, now - day));
    // A last time in the future counts as due; otherwise the notice would stay silent until the
    // clock caught up.
    EXPECT_TRUE(noticeDue(now, now + 60));  // the clock was set back
}

}  // namespace
}  // namespace vd::app
