#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "sharing.h"

using namespace vd::app;
namespace fs = std::filesystem;

namespace {

// A watch over a folder of our own: rings counted, waited for with a bound.
struct Watched {
    fs::path root =
        fs::temp_directory_path() / ("vd-sharewatch-" + std::to_string(::getpid()) + "-" +
                                     std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::mutex mu;
    std::condition_variable cv;
    int rings = 0;
    std::unique_ptr<Changes::Running> running;

    Watched() { fs::create_directories(root / "usershares"); }
    ~Watched() {
        running.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    void start(std::function<std::vector<SystemShare>()> shares) {
        ShareWatchSources src;
        src.shares = std::move(shares);
        src.usershareDir = [this] { return (root / "usershares").string(); };
        src.listChanged = [] {};
        running = shareWatch(std::move(src))([this] {
            std::lock_guard lock(mu);
            ++rings;
            cv.notify_all();
        });
    }
    bool rangAtLeast(int n) {
        std::unique_lock lock(mu);
        return cv.wait_for(lock, std::chrono::seconds(5), [&] { return rings >= n; });
    }
    int count() {
        std::lock_guard lock(mu);
        return rings;
    }
};

SystemShare diskShare(const fs::path& p) {
    SystemShare s;
    s.name = p.filename().string();
    s.path = p.string();
    return s;
}

}  // namespace

// The windows between reading the share list and watching what it names: whatever happens
// there must still ring, or the open screen keeps a stale row until a refresh.
TEST(ShareWatch, ChangesWhileTheListIsReadStillRing) {
    {
        // A share added just after the list was read (net writes, then renames, its file).
        Watched w;
        std::atomic<int> reads = 0;
        w.start([&] {
            if (reads++ == 0) std::ofstream(w.root / "usershares" / "scratch") << "path=/tmp\n";
            return std::vector<SystemShare>{};
        });
        EXPECT_TRUE(w.rangAtLeast(1)) << "a share added while the list was read was not heard";
    }
    {
        // A shared folder deleted after the list was read, before its own watch took hold.
        Watched w;
        fs::create_directories(w.root / "home" / "Scratch");
        std::atomic<int> reads = 0;
        w.start([&] {
            std::vector<SystemShare> list{diskShare(w.root / "home" / "Scratch")};
            if (reads++ == 0) fs::remove(w.root / "home" / "Scratch");
            return list;
        });
        EXPECT_TRUE(w.rangAtLeast(1)) << "a folder deleted while the list was read was not heard";
    }
}

TEST(ShareWatch, EveryLaterChangeRingsAndAQuietFolderDoesNot) {
    Watched w;
    fs::path home = w.root / "home";
    fs::create_directories(home / "Music");
    fs::create_directories(home / "Photos");
    fs::create_directories(home / "Photos" / "2024");
    fs::create_directories(home / "Other");
    std::vector<SystemShare> list{diskShare(home / "Music"), diskShare(home / "Photos"),
                                  diskShare(home / "Photos" / "2024")};
    w.start([&] { return list; });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(w.count(), 0);
    // A folder beside the shares that is not shared changes nothing.
    fs::remove(home / "Other");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(w.count(), 0);
    // Renamed from outside, then (after the watch was made again) another one deleted, then a
    // share inside a share moved away: each rings.
    fs::rename(home / "Music", home / "Music 2");
    ASSERT_TRUE(w.rangAtLeast(1));
    int before = w.count();
    fs::remove_all(home / "Photos" / "2024");
    ASSERT_TRUE(w.rangAtLeast(before + 1));
    before = w.count();
    fs::rename(home / "Photos", home / "Pictures");
    EXPECT_TRUE(w.rangAtLeast(before + 1));
}
