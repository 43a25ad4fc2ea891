#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "computers.h"
#include "discovery_cache.h"
#include "server.h"

using namespace vd::app;
using namespace std::chrono_literals;
using nlohmann::json;
using vd::discovery::Device;

namespace {

Device dev(std::string ip, std::vector<std::string> kinds, bool self = false) {
    Device d;
    d.ip = ip;
    d.name = "n-" + ip;
    d.hostname = "h-" + ip;
    d.model = "m";
    d.os = "linux";
    d.kinds = std::move(kinds);
    d.self = self;
    d.workgroup = "WORKGROUP";
    d.openPorts = {445};
    return d;
}

Request devicesRequest(std::string query = "") {
    Request r;
    r.method = "GET";
    r.path = "/api/network/devices";
    r.rawQuery = std::move(query);
    r.peer = "127.0.0.1";
    return r;
}

// A server whose discovery counts its runs and can be held until released.
class Devices : public ::testing::Test {
protected:
    void SetUp() override {
        lan.localNets = [] {
            return std::vector<vd::discovery::LocalNet>{{"eth0", "192.168.0.10", 24, "192.168.0.255", true}};
        };
        cache = std::make_shared<DiscoveryCache>([this] {
            int n = ++runs;
            if (hold) gate.wait();
            return DiscoveryCache::Devices{dev("192.168.0." + std::to_string(20 + n), {"computer"})};
        });
    }
    json call(std::string query = "") {
        Response w;
        apiNetworkComputers(srv, *cache, lan, devicesRequest(std::move(query)), w);
        EXPECT_EQ(w.status, 200);
        return json::parse(w.body);
    }

    Server srv;
    std::shared_ptr<DiscoveryCache> cache;
    LanSources lan;
    std::atomic<int> runs{0};
    bool hold = false;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
};

}  // namespace

TEST(NetworkComputers, FilterKeepsWhatTheScreensNeed) {
    auto out = filterNetworkComputers({
        dev("1", {"computer", "vandrel"}),
        dev("2", {"vandrel"}),
        dev("3", {}),
        dev("4", {"computer"}, true),
        dev("5", {"printer", "scanner"}),
        dev("6", {"printer", "vandrel"}),
    });
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].ip, "1");
    EXPECT_EQ(out[0].kinds, (std::vector<std::string>{"computer"}));
    EXPECT_EQ(out[1].kinds, (std::vector<std::string>{"computer"}));
    EXPECT_EQ(out[2].kinds, (std::vector<std::string>{"printer", "scanner"}));
    EXPECT_EQ(out[3].ip, "6");
    EXPECT_EQ(out[3].kinds, (std::vector<std::string>{"printer", "computer"}));
}

TEST_F(Devices, AnswerHasDevicesTimeAndAddresses) {
    auto before = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    json j = call();
    ASSERT_EQ(j["devices"].size(), 1u);
    EXPECT_EQ(j["devices"][0], (json{{"ip", "192.168.0.21"},
                                     {"hostname", "h-192.168.0.21"},
                                     {"name", "n-192.168.0.21"},
                                     {"model", "m"},
                                     {"kinds", {"computer"}},
                                     {"os", "linux"}}));
    EXPECT_GE(j["scannedAt"].get<long long>(), before.count());
    EXPECT_EQ(j["addresses"][0]["ip"], "192.168.0.10");

    // Within 90 s the same result comes back without a run; only refresh=1 forces one.
    EXPECT_EQ(call("refresh=true"), j);
    EXPECT_EQ(call("refresh=01"), j);
    EXPECT_EQ(call("refresh="), j);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(call("refresh=1&refresh=0")["devices"][0]["ip"], "192.168.0.22");
    EXPECT_EQ(runs, 2);
}

TEST_F(Devices, EmptyResultIsAnEmptyListAndNullAddresses) {
    Server bare;
    auto bareCache = std::make_shared<DiscoveryCache>([this] {
        ++runs;
        return DiscoveryCache::Devices{dev("9", {}), dev("8", {"computer"}, true)};
    });
    lan.localNets = [] { return std::vector<vd::discovery::LocalNet>{}; };
    for (int i = 0; i < 2; ++i) {
        Response w;
        apiNetworkComputers(bare, *bareCache, lan, devicesRequest(), w);
        json j = json::parse(w.body);
        EXPECT_TRUE(j["devices"].is_array());
        EXPECT_TRUE(j["devices"].empty());
        EXPECT_TRUE(j["addresses"].is_null());
    }
    EXPECT_EQ(runs, 1);
}

TEST_F(Devices, TwentyConcurrentRequestsShareOneDiscovery) {
    hold = true;
    std::vector<std::future<json>> calls;
    for (int i = 0; i < 20; ++i) calls.push_back(std::async(std::launch::async, [&] { return call(); }));
    while (runs == 0) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(50ms);  // every caller has found the run in progress
    auto forced = std::async(std::launch::async, [&] { return call("refresh=1"); });
    std::this_thread::sleep_for(50ms);
    release.set_value();
    for (auto& c : calls) EXPECT_EQ(c.get()["devices"][0]["ip"], "192.168.0.21");
    EXPECT_EQ(forced.get()["devices"][0]["ip"], "192.168.0.21");  // joined the run, started none
    EXPECT_EQ(runs, 1);
}

TEST_F(Devices, WarmUpForcesOneRunAfterItsDelay) {
    call();
    EXPECT_EQ(runs, 1);
    startWarmUpDiscovery(srv, *cache, 20ms);  // forced even though a fresh result is stored
    for (int i = 0; i < 200 && runs < 2; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(runs, 2);

    Server ending;
    std::atomic<int> endingRuns{0};
    auto endingCache = std::make_shared<DiscoveryCache>([&] {
        ++endingRuns;
        return DiscoveryCache::Devices{};
    });
    startWarmUpDiscovery(ending, *endingCache, 100ms);
    ending.shutdown();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(endingRuns, 0);  // the program ended before the warm-up was due
}

TEST_F(Devices, LiveReadNeverWaitsAndJoinsTheRunningRun) {
    hold = true;
    auto first = call("live=1");  // no result yet: starts a run and answers at once
    EXPECT_TRUE(first["running"].get<bool>());
    EXPECT_GT(first["endsAt"].get<long long>(), 0);
    EXPECT_TRUE(first["devices"].empty());
    auto again = call("live=1&refresh=1");  // a forced one joins the run in flight
    EXPECT_TRUE(again["running"].get<bool>());
    release.set_value();
    for (int i = 0; i < 400 && call("live=1")["running"].get<bool>(); ++i) std::this_thread::sleep_for(5ms);
    auto done = call("live=1");
    EXPECT_FALSE(done["running"].get<bool>());
    ASSERT_EQ(done["devices"].size(), 1u);
    EXPECT_EQ(done["devices"][0]["ip"], "192.168.0.21");
    EXPECT_EQ(runs, 1);
    call("live=1&refresh=quiet");  // the result is younger than 30 s: no run
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(call("live=1")["running"].get<bool>());
}
