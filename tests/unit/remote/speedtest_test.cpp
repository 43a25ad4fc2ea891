#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "config.h"
#include "fake_tools.h"
#include "i18n.h"
#include "server.h"
#include "speedtest.h"

using namespace vd::app;
using namespace std::chrono_literals;
using nlohmann::json;
using vdtest::TempDir;
namespace fs = std::filesystem;

namespace {

// A folder listed as a mounted share, and a private configuration folder for the note.
class Speed : public ::testing::Test {
protected:
    void SetUp() override {
        vd::i18n::Set("ko");
        fs::create_directories(share());
        fs::create_directories(tmp.path() / "config");
        vdtest::writeAll(tmp.path() / "mounts", "//pc/share " + share() + " cifs rw 0 0\n");
        src = {.mountTable = (tmp.path() / "mounts").string(),
               .gvfsDir = (tmp.path() / "gvfs").string(),
               .speedWriteTime = 0ms};  // 0: the least, 16 MiB
    }
    std::string share() const { return (tmp.path() / "share").string(); }
    json test(const std::string& local, int status) {
        Server srv;
        Response w;
        Request r;
        r.method = "POST";
        r.body = json{{"local", local}}.dump();
        apiSpeedTest(srv, tester, src, r, w);
        EXPECT_EQ(w.status, status) << w.body;
        return json::parse(w.body);
    }
    std::vector<std::string> testFiles() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(share()))
            if (e.path().filename().string().starts_with(".vandrel-speedtest-")) out.push_back(e.path().string());
        return out;
    }

    std::string configDir() const { return vd::app::configDir(env); }

    TempDir tmp;
    const vd::Environment env = vd::environmentFrom({{"XDG_CONFIG_HOME", (tmp.path() / "config").string()}});
    ConnectionSources src;
    SpeedTester tester{env};
};

}  // namespace

TEST_F(Speed, WritesSixteenMiBAtLeastAndLeavesNoFile) {
    json j = test(share(), 200);
    EXPECT_EQ(j["bytes"], 16 * 1024 * 1024);
    EXPECT_GT(j["writeMBps"].get<double>(), 0);
    EXPECT_GT(j["readMBps"].get<double>(), 0);
    EXPECT_TRUE(testFiles().empty());
    EXPECT_FALSE(fs::exists(tmp.path() / "config" / "Vandrel" / ".vandrel-speedtest"));

    // With time to spare, a fast folder goes on past the minimum (up to the cap).
    auto res = tester.run(share(), 300ms);
    ASSERT_TRUE(res.has_value());
    EXPECT_GT(res->bytes, kSpeedMin);
    EXPECT_LE(res->bytes, kSpeedMax);
    EXPECT_EQ(res->bytes % kSpeedChunk, 0u);
}

TEST_F(Speed, AVeryFastShareStopsAt512MiB) {
    // Memory is faster than the cap: the write loop ends on the amount, not on the clock.
    if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
    std::string fast = "/dev/shm/vdnet-unit-" + std::to_string(::getpid());
    fs::create_directories(fast);
    vdtest::writeAll(tmp.path() / "mounts", "//pc/fast " + fast + " smb3 rw 0 0\n");
    src.speedWriteTime = std::chrono::milliseconds(60000);
    json j = test(fast, 200);
    std::error_code ec;
    bool empty = fs::is_empty(fast, ec);
    fs::remove_all(fast, ec);
    EXPECT_EQ(j["bytes"], 512ll * 1024 * 1024);
    EXPECT_GT(j["writeMBps"].get<double>(), 128 * 1.048576);
    EXPECT_TRUE(empty);
}

TEST_F(Speed, OnlyTheExactFolderOfAConnection) {
    const char* notFound = "연결된 네트워크 드라이브를 찾을 수 없습니다.";
    fs::create_directories(share() + "/sub");
    EXPECT_EQ(test(share() + "/sub", 400)["error"], notFound);
    EXPECT_EQ(test(share() + "/", 400)["error"], notFound);
    EXPECT_EQ(test(tmp.path().string(), 400)["error"], notFound);
    EXPECT_EQ(test("", 400)["error"], notFound);
    EXPECT_TRUE(fs::is_empty(share() + "/sub"));
    EXPECT_TRUE(testFiles().empty());

    // A listed connection whose folder is gone.
    vdtest::writeAll(tmp.path() / "mounts", "//pc/gone /nonexistent/vdnet cifs rw 0 0\n");
    EXPECT_EQ(test("/nonexistent/vdnet", 400)["error"],
              "연결이 끊겨 속도를 확인할 수 없습니다. 다시 연결한 후 시도하세요.");
}

TEST_F(Speed, SecondTestIsRefusedAtOnce) {
    auto first = std::async(std::launch::async, [&] { return tester.run(share(), 1500ms); });
    while (testFiles().empty()) std::this_thread::sleep_for(1ms);
    auto t0 = std::chrono::steady_clock::now();
    json second = test(share(), 400);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
    EXPECT_EQ(second["error"], "이미 속도를 확인하고 있습니다. 잠시 후 다시 시도하세요.");
    EXPECT_TRUE(first.get().has_value());
    EXPECT_TRUE(testFiles().empty());
}

TEST_F(Speed, LeftoverOfAKilledRunIsRemovedByTheNextOne) {
    std::string left = share() + "/.vandrel-speedtest-0123456789ab.tmp";
    std::string other = share() + "/.vandrel-speedtest-ffffffffffff.tmp";  // another computer's test
    vdtest::writeAll(left, "half");
    vdtest::writeAll(other, "theirs");
    fs::create_directories(configDir());
    vdtest::writeAll(configDir() + "/.vandrel-speedtest", left + "\n");
    ASSERT_TRUE(test(share(), 200).contains("bytes"));
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_FALSE(fs::exists(configDir() + "/.vandrel-speedtest"));

    // A note that names anything but a test file removes nothing.
    std::string precious = share() + "/precious.txt";
    vdtest::writeAll(precious, "keep");
    vdtest::writeAll(configDir() + "/.vandrel-speedtest", precious + "\n");
    EXPECT_FALSE(tester.removeLeftover());
    EXPECT_TRUE(fs::exists(precious));
}

TEST_F(Speed, CleanupAtStartRemovesTheLeftoverInTheBackground) {
    std::string left = share() + "/.vandrel-speedtest-0123456789ab.tmp";
    vdtest::writeAll(left, "half");
    fs::create_directories(configDir());
    vdtest::writeAll(configDir() + "/.vandrel-speedtest", left + "\n");
    auto shared = std::make_shared<SpeedTester>(env);
    SpeedTester::startLeftoverCleanup(shared);
    shared.reset();  // the cleanup keeps its tester
    std::string note = configDir() + "/.vandrel-speedtest";
    for (int i = 0; i < 500 && (fs::exists(left) || fs::exists(note)); ++i) std::this_thread::sleep_for(2ms);
    EXPECT_FALSE(fs::exists(left));
    EXPECT_FALSE(fs::exists(note));
}

TEST(SpeedError, Messages) {
    vd::i18n::Set("ko");
    const char* readOnly =
        "이 공유 폴더에 쓸 수 없어 속도를 확인할 수 없습니다. 읽기 전용으로 공유된 폴더인지 확인하세요.";
    EXPECT_EQ(speedError(vd::Error::fromErrno(EACCES)).message(), readOnly);
    EXPECT_EQ(speedError(vd::Error::fromErrno(EPERM)).message(), readOnly);
    EXPECT_EQ(speedError(vd::Error::fromErrno(ENOSPC)).message(),
              "상대 컴퓨터의 저장 공간이 부족해 속도를 확인할 수 없습니다.");
    EXPECT_EQ(speedError(vd::Error::fromErrno(ENOENT)).message(),
              "속도를 확인하는 중에 문제가 생겼습니다: 지정한 파일 또는 폴더를 찾을 수 없습니다.");
    EXPECT_EQ(speedError(vd::Error::fromErrno(EIO)).message(),
              "속도를 확인하는 중에 문제가 생겼습니다: Input/output error.");
}
