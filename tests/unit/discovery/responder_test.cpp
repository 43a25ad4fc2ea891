/*
 * Checks which discovery requests get an answer and what that answer says. A request has to match
 * the expected text, come from an acceptable address and port, find the responder switched on and
 * stay within the rate limits; the tests try the address rule and the limiter alone, then the
 * whole path through Responder::handle. The time is passed in as an argument, so seconds of
 * traffic are simulated without waiting. Replies are read back with parseInfo, which ties the
 * writing and the reading side together.
 */
#include "responder.h"

#include <gtest/gtest.h>

#include "beacon.h"
#include "probe_fixtures.h"

namespace vd::discovery {
namespace {

using testing::bytes;
using testing::ip4;
using testing::net;
using namespace std::chrono_literals;

TEST(Responder, AnswersOnlyPrivateHostsOfItsOwnNetworks) {
    std::vector<IfaceNet> nets = {net("eth0", "192.168.1.20", 24), net("wg0", "10.9.0.1", 31),
                                  net("wan0", "203.0.113.7", 24)};
    struct Case {
        const char* src;
        std::uint16_t port;
        bool want;
    };
    // Ports 1023 and 1024 pin the lower bound from both sides. On the /24 the first and last
    // address are refused, while the /31 has neither a network nor a broadcast address to leave
    // out.
    const Case cases[] = {
        {"192.168.1.50", 40000, true},  {"192.168.1.20", 40000, true},    // a copy on this computer
        {"192.168.2.50", 40000, false},                                   // private, but not one of ours
        {"203.0.113.9", 40000, false},                                    // one of ours, but public
        {"8.8.8.8", 40000, false},      {"192.168.1.255", 40000, false},  // broadcast
        {"192.168.1.0", 40000, false},  {"192.168.1.50", 53, false},      // privileged port: a reflection
        {"192.168.1.50", 1023, false},  {"192.168.1.50", 1024, true},
        {"10.9.0.0", 40000, true},      {"10.9.0.1", 40000, true},  // /31: both are hosts
        {"127.0.0.1", 40000, false},
    };
    for (const auto& c : cases) EXPECT_EQ(answerable(ip4(c.src), c.port, nets), c.want) << c.src << ":" << c.port;
}

TEST(Responder, RateLimitedPerSenderAndInTotal) {
    Clock::time_point t0{};
    ReplyLimiter one;
    int answered = 0;
    for (int i = 0; i < 10000; ++i) answered += one.allow(ip4("10.0.0.5"), t0 + i * 100us);  // 10,000 in 1 s
    EXPECT_GE(answered, kResponderPerSenderBurst);
    EXPECT_LE(answered, kResponderPerSenderBurst + 1) << "its burst plus one a second";

    ReplyLimiter many;
    answered = 0;
    // 250 senders with 40 requests each, so the limit for the total is what holds the count down
    // rather than the one per sender.
    for (int i = 0; i < 10000; ++i)
        answered += many.allow(ip4("10.0.0.0") + 1 + static_cast<IPv4>(i % 250), t0 + i * 100us);
    EXPECT_LE(answered, kResponderTotalBurst + 17) << "about the total's burst plus its rate for 1 s";
    EXPECT_GE(answered, kResponderTotalBurst);
    // Later, the sender is answered again.
    EXPECT_TRUE(one.allow(ip4("10.0.0.5"), t0 + 10s));

    ReplyLimiter crowd;  // more senders than it keeps: new ones wait until old ones are idle
    // Fills the table with 16 new senders a second. By late + 1s the first of them have been idle
    // longest, and a newcomer outside their range must find room.
    for (IPv4 i = 0; i < kResponderMaxSenders; ++i) crowd.allow(0x0A000000 + i, t0 + std::chrono::seconds(i / 16));
    Clock::time_point late = t0 + std::chrono::seconds(kResponderMaxSenders / 16);
    EXPECT_TRUE(crowd.allow(0x0B000001, late + 1s));
}

TEST(Responder, RepliesWhatTheProberReads) {
    int calls = 0;
    bool on = true;
    Responder r(ResponderOptions{.info =
                                     [&] {
                                         // The first field does not reach the wire: the reply
                                         // below names a fixed app instead.
                                         return Info{"ignored", "Office PC", "linux", "2.7.0", 8270};
                                     },
                                 .enabled =
                                     [&] {
                                         ++calls;
                                         return on;
                                     },
                                 .nets = [] { return std::vector<IfaceNet>{net("eth0", "10.0.0.2", 24)}; }});
    Clock::time_point t0{};
    auto reply = r.handle(bytes(kBeaconRequest), ip4("10.0.0.9"), 50000, t0);
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, R"({"app":"vandrel","name":"Office PC","os":"linux","version":"2.7.0","port":8270})");
    auto info = parseInfo(bytes(*reply));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, "Office PC");
    EXPECT_EQ(info->port, 8270);

    EXPECT_FALSE(r.handle(bytes("LRK-DISCOVER/1\n"), ip4("10.0.0.9"), 50000, t0)) << "the exact request only";
    EXPECT_FALSE(r.handle(bytes(*reply), ip4("10.0.0.9"), 50000, t0)) << "a reply is not a request";
    EXPECT_FALSE(r.handle(bytes(kBeaconRequest), ip4("100.100.0.1"), 50000, t0));
    on = false;
    // A sender not seen before, so the refusal cannot come from the limit on 10.0.0.9.
    EXPECT_FALSE(r.handle(bytes(kBeaconRequest), ip4("10.0.0.10"), 50000, t0)) << "switched off";
    EXPECT_EQ(calls, 3);

    // Values beyond the limits on purpose: a name of 301 bytes ending in a control character, and
    // a port above 65535. After the round trip the name is cut to 128 and the port has become 0,
    // meaning none.
    Info big{"vandrel", std::string(300, 'x') + "\x01", "an operating system with a long name", "1", 70000};
    std::string text = infoReply(big);
    auto back = parseInfo(bytes(text));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, std::string(128, 'x'));
    EXPECT_EQ(back->port, 0);
    EXPECT_LE(text.size(), kBeaconMaxReply);
}

}  // namespace
}  // namespace vd::discovery
