/*
 * Exercises the discovery cache with a fake discovery that counts its runs and, in the age test,
 * with a clock the test moves by hand. A run returns one device whose address ends in the run
 * number, so an address tells which run produced a result. In the threaded test a promise holds
 * the first run open, so that callers arriving meanwhile can be observed before the result exists.
 */
#include "discovery_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace vd::app;
using namespace std::chrono_literals;

namespace {

// A discovery that counts its runs and, when asked, blocks until released.
struct FakeRun {
    std::atomic<int> runs{0};
    std::promise<void> release;
    // Initialised from release, so release has to be declared first. It is shared because runs on
    // different threads may wait on it.
    std::shared_future<void> gate = release.get_future().share();
    bool block = false;
    DiscoveryCache::Devices operator()() {
        int n = ++runs;
        if (block) gate.wait();
        vd::discovery::Device d;
        d.ip = "192.168.0." + std::to_string(n);
        return {d};
    }
};

}  // namespace

TEST(DiscoveryCache, FreshResultIsReusedFor90Seconds) {
    FakeRun fake;
    auto now = std::chrono::steady_clock::time_point{};
    DiscoveryCache cache([&] { return fake(); }, [&] { return now; });
    EXPECT_FALSE(cache.cached().has_value());
    EXPECT_EQ(fake.runs, 0);  // cached() starts nothing

    auto first = cache.get(false);
    ASSERT_EQ(first.devices.size(), 1u);
    now += 89s;
    auto second = cache.get(false);
    EXPECT_EQ(fake.runs, 1);
    EXPECT_EQ(second.devices[0].ip, first.devices[0].ip);
    EXPECT_EQ(second.at, first.at);

    now += 2s;  // 91 s after the run
    // 91 s is past the limit, so run 2 starts. The forced call then makes run 3 although the clock
    // has not moved since run 2.
    EXPECT_EQ(cache.get(false).devices[0].ip, "192.168.0.2");
    EXPECT_EQ(cache.get(true).devices[0].ip, "192.168.0.3");
    EXPECT_EQ(cache.cached()->at(0).ip, "192.168.0.3");
}

TEST(DiscoveryCache, CallersWaitForTheRunningDiscovery) {
    FakeRun fake;
    fake.block = true;
    DiscoveryCache cache([&] { return fake(); });
    auto a = std::async(std::launch::async, [&] { return cache.get(false); });
    while (fake.runs == 0) std::this_thread::sleep_for(1ms);
    auto b = std::async(std::launch::async, [&] { return cache.get(true); });  // forced, still waits
    auto c = std::async(std::launch::async, [&] { return cache.get(false); });
    // Gives b and c time to reach the cache. A forced call arriving after the release would start
    // a second run.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(cache.cached().has_value());  // no result until the run stores it
    fake.release.set_value();
    auto ra = a.get(), rb = b.get(), rc = c.get();
    EXPECT_EQ(fake.runs, 1);
    EXPECT_EQ(rb.devices[0].ip, ra.devices[0].ip);
    EXPECT_EQ(rc.at, ra.at);
}

TEST(DiscoveryCache, EmptyResultCountsAsAResult) {
    int runs = 0;
    DiscoveryCache cache([&] {
        ++runs;
        return DiscoveryCache::Devices{};
    });
    EXPECT_TRUE(cache.get(false).devices.empty());
    EXPECT_TRUE(cache.get(false).devices.empty());
    EXPECT_EQ(runs, 1);
    ASSERT_TRUE(cache.cached().has_value());
    EXPECT_TRUE(cache.cached()->empty());
}
