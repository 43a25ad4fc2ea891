/*
 * Checks the hub that tells followers which topics changed. A ring marks a topic for each follower
 * and makes its descriptor readable until take collects the names, and watches run only while
 * somebody follows.
 */
#include "changes.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace vd::app;
using namespace std::chrono_literals;

namespace {

// With ms left at 0 this looks once and doesn't wait; otherwise it returns as soon as the
// descriptor is ready.
bool readable(int fd, int ms = 0) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 1;
}

}  // namespace

TEST(Changes, WatchesRunOnlyWhileSomeoneFollows) {
    Changes hub;
    std::atomic<int> alive{0};
    // Keeps the ring the hub hands to the watch, so the test can fire it by hand.
    Changes::Ring ringer;
    struct Counted : Changes::Running {
        explicit Counted(std::atomic<int>& n) : n_(n) { ++n_; }
        ~Counted() override { --n_; }
        std::atomic<int>& n_;
    };
    hub.addWatch("printers", [&](Changes::Ring ring) -> std::unique_ptr<Changes::Running> {
        ringer = ring;
        return std::make_unique<Counted>(alive);
    });
    EXPECT_EQ(alive, 0);
    auto a = hub.follow();
    auto b = hub.follow();
    EXPECT_EQ(alive, 1);  // one watch for every follower
    ringer();
    EXPECT_TRUE(readable(a->fd()));
    EXPECT_EQ(a->take(), std::set<std::string>{"printers"});
    EXPECT_FALSE(readable(a->fd()));
    EXPECT_EQ(b->take(), std::set<std::string>{"printers"});
    // Topics without a watch can be rung directly.
    hub.ring("shares");
    hub.ring("discovery");
    EXPECT_EQ(a->take(), (std::set<std::string>{"discovery", "shares"}));  // a burst read at once
    a.reset();
    EXPECT_EQ(alive, 1);
    b.reset();
    EXPECT_EQ(alive, 0);  // the last one leaving stops it
    auto c = hub.follow();
    EXPECT_EQ(alive, 1);  // and the next one starts it again
    // c still follows here, so stopping doesn't depend on the last follower leaving.
    hub.stopWatches();
    EXPECT_EQ(alive, 0);
}

TEST(Changes, PollingWatchRingsOnlyWhenTheSignatureChanges) {
    // These are declared before the hub and so destroyed after it, because the watch's lambda
    // refers to them.
    std::mutex mu;
    std::string value = "a";
    int reads = 0;
    Changes hub;
    hub.addWatch("printers", pollingWatch(5ms, [&] {
                     std::lock_guard lock(mu);
                     ++reads;
                     return value;
                 }));
    auto f = hub.follow();
    // Three reads mean at least two comparisons with an unchanged value.
    for (int i = 0; i < 400; ++i) {
        {
            std::lock_guard lock(mu);
            if (reads >= 3) break;
        }
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_FALSE(readable(f->fd()));  // read again and again, the same each time
    {
        std::lock_guard lock(mu);
        value = "b";
    }
    EXPECT_TRUE(readable(f->fd(), 2000));
    EXPECT_EQ(f->take(), std::set<std::string>{"printers"});
}
