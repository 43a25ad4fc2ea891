#include "beacon.h"

#include <gtest/gtest.h>

#include <array>

#include "probe_fixtures.h"

namespace vd::discovery {
namespace {

using testing::bytes;
using testing::ip4;
using testing::net;
using namespace std::chrono_literals;

std::vector<std::string> texts(const std::vector<UdpDest>& ds) {
    std::vector<std::string> out;
    for (const auto& d : ds) out.push_back(ipv4Text(d.ip) + ":" + std::to_string(d.port));
    return out;
}

TEST(Beacon, Destinations) {
    using V = std::vector<std::string>;
    EXPECT_EQ(texts(beaconTargets({net("eth0", "192.168.1.20", 24)}, 8271)),
              (V{"255.255.255.255:8271", "192.168.1.255:8271", "192.168.1.20:8271"}));
    unsigned p2p = Iface::Up | Iface::Running | Iface::PointToPoint | Iface::Multicast;
    EXPECT_EQ(texts(beaconTargets({net("eth0", "10.0.0.1", 31), net("eth1", "10.0.1.1", 32),
                                   net("tun0", "10.8.0.2", 24, p2p), net("wg0", "10.9.0.2", 24, Iface::Up)},
                                  9000)),
              (V{"255.255.255.255:9000", "10.0.0.1:9000", "10.0.1.1:9000", "10.8.0.2:9000", "10.9.0.2:9000"}));
    EXPECT_EQ(texts(beaconTargets({net("eth0", "10.0.0.5", 24), net("eth1", "10.0.0.6", 24)}, 8271)),
              (V{"255.255.255.255:8271", "10.0.0.255:8271", "10.0.0.5:8271", "10.0.0.6:8271"}));
    EXPECT_EQ(texts(beaconTargets({}, 8271)), V{"255.255.255.255:8271"});
}

TEST(Beacon, ParseReplies) {
    struct Case {
        std::string pkt;
        bool ok;
        std::string name, os;
        int port;
    };
    std::array cases{
        Case{R"({"app":"vandrel","name":"Office PC","os":"Darwin","version":"2.7.0","port":8270})", true, "Office PC",
             "macos", 8270},
        Case{R"({"app":"vandrel","os":"FreeBSD","port":70000})", true, "", "FreeBSD", 0},
        Case{R"({"app":"vandrel","os":"WINDOWS","port":-1,"extra":[1]})", true, "", "windows", 0},
        Case{R"({"app":"vandrel","name":"\tA\u0001B  ","os":"mac os x"})", true, "AB", "macos", 0},
        Case{"{\"app\":\"vandrel\",\"name\":\"PC\xB1\xE6\"}", true, "PC\uFFFD\uFFFD", "", 0},
        Case{R"({"app":"Vandrel","name":"x"})", false, "", "", 0},
        Case{R"({"name":"x"})", false, "", "", 0},
        Case{R"({"app":"vandrel","port":"8270"})", false, "", "", 0},
        Case{R"({"app":"vandrel","name":5})", false, "", "", 0},
        Case{R"({"app":"vandrel","port":80.5})", false, "", "", 0},
        Case{R"(["vandrel"])", false, "", "", 0},
        Case{"{\"app\":\"vandrel\"", false, "", "", 0},
        Case{"", false, "", "", 0},
        Case{R"({"app":"vandrel","name":")" + std::string(4100, 'x') + "\"}", false, "", "", 0},
    };
    for (const auto& [pkt, ok, name, os, port] : cases) {
        auto info = parseInfo(bytes(pkt));
        ASSERT_EQ(info.has_value(), ok) << pkt;
        if (!ok) continue;
        EXPECT_EQ(info->name, name) << pkt;
        EXPECT_EQ(info->os, os) << pkt;
        EXPECT_EQ(info->port, port) << pkt;
    }
    auto longName = parseInfo(bytes(R"({"app":"vandrel","name":")" + std::string(200, 'n') + "\"}"));
    ASSERT_TRUE(longName);
    EXPECT_EQ(longName->name.size(), 128u);
}

struct FakeLink : BeaconLink {
    Clock::time_point t{};
    std::vector<std::pair<UdpDest, Clock::time_point>> sent;
    Clock::time_point now() override { return t; }
    bool sleepUntil(Clock::time_point until) override {
        t = until;
        return true;
    }
    void send(const UdpDest& to, ByteView data) override {
        EXPECT_EQ(std::string(data.begin(), data.end()), "LRK-DISCOVER/1");
        sent.emplace_back(to, t);
    }
};

TEST(Beacon, TwoRoundsAndOneFindingPerPeer) {
    auto link = std::make_shared<FakeLink>();
    auto col = std::make_shared<Collector>();
    Beacon b(beaconTargets({net("eth0", "192.168.1.20", 24)}, 8271), link, col);
    b.run(link->t + 4s);
    ASSERT_EQ(link->sent.size(), 6u);
    EXPECT_EQ(link->sent[3].second - link->sent[0].second, 400ms);
    EXPECT_EQ(link->sent[3].first, link->sent[0].first);

    b.handle(bytes(R"({"app":"vandrel","name":"Office PC","os":"Darwin","port":8270})"), ip4("192.168.1.7"));
    b.handle(bytes(R"({"app":"vandrel","name":"Other"})"), ip4("192.168.1.7"));  // second reply: ignored
    b.handle(bytes(R"({"app":"other"})"), ip4("192.168.1.8"));
    b.handle(bytes(R"({"app":"vandrel","port":0})"), ip4("192.168.1.9"));
    auto fs = col->list();
    ASSERT_EQ(fs.size(), 2u);
    const Finding& f = fs[0];
    EXPECT_EQ(f.ip, "192.168.1.7");
    EXPECT_TRUE(f.fromReply);
    EXPECT_EQ(std::tie(f.name, f.namePrio, f.os, f.osPrio), std::make_tuple("Office PC", 6, "macos", 3));
    EXPECT_EQ(f.kinds, (std::vector<std::string>{"vandrel", "computer"}));
    ASSERT_EQ(f.services.size(), 1u);
    EXPECT_EQ(f.services[0], (Service{"vandrel", "Office PC", 8270, {}, ""}));
    EXPECT_EQ(fs[1].namePrio, 0) << "a peer without a name";
    EXPECT_TRUE(fs[1].services.empty()) << "no port, no service";
}

TEST(Beacon, AFloodOfAnswersListsAtMostTheCap) {
    auto col = std::make_shared<Collector>();
    Beacon b({}, std::make_shared<FakeLink>(), col);
    for (IPv4 i = 0; i < 3 * kBeaconMaxDevices; ++i)
        b.handle(bytes(R"({"app":"vandrel","name":"x"})"), ip4("10.1.0.0") + i);
    EXPECT_EQ(col->list().size(), kBeaconMaxDevices);
}

}  // namespace
}  // namespace vd::discovery
