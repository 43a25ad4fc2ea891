#include "mdns.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "announce_watch.h"
#include "packet_writer.h"

namespace vd::discovery {
namespace {

using std::chrono::milliseconds;
using testing::Pkt;

constexpr IPv4 ip4(unsigned a, unsigned b, unsigned c, unsigned d) { return (a << 24) | (b << 16) | (c << 8) | d; }

Labels svc(const char* first) { return {first, "_tcp", "local"}; }
Labels inst(const char* label, const char* type) { return {label, type, "_tcp", "local"}; }

// An mDNS response made of records added in order.
struct Response {
    unsigned flags = 0x8400;
    unsigned ttl = 120;
    std::vector<std::function<void(Pkt&)>> recs;
    Response& ptr(const Labels& type, const Labels& target) {
        recs.push_back([=, this](Pkt& p) { p.rr(type, kTypePTR, 1, ttl, [&](Pkt& x) { x.name(target); }); });
        return *this;
    }
    Response& srv(const Labels& name, const Labels& host, unsigned port) {
        recs.push_back([=, this](Pkt& p) {
            p.rr(name, kTypeSRV, 0x8001, ttl, [&](Pkt& x) { x.u16(0).u16(0).u16(port).name(host); });
        });
        return *this;
    }
    Response& txt(const Labels& name, std::vector<std::string> strs) {
        recs.push_back([=, this](Pkt& p) {
            p.rr(name, kTypeTXT, 0x8001, ttl, [&](Pkt& x) {
                for (const auto& s : strs) x.u8(static_cast<unsigned>(s.size())).raw(s);
            });
        });
        return *this;
    }
    Response& a(const Labels& host, IPv4 ip) {
        recs.push_back([=, this](Pkt& p) { p.rr(host, kTypeA, 0x8001, ttl, [&](Pkt& x) { x.u32(ip); }); });
        return *this;
    }
    Bytes bytes() const {
        Pkt p;
        p.header(0, flags, 0, static_cast<unsigned>(recs.size()), 0, 0);
        for (const auto& r : recs) r(p);
        return p.b;
    }
};

IfaceNet lan(IPv4 ip, int prefix) {
    IfaceNet n;
    n.ip = ip;
    n.mask = ~0u << (32 - prefix);
    n.network = ip & n.mask;
    n.net.ip = ipv4Text(ip);
    n.net.mask = prefix;
    n.iface.name = "eth0";
    n.iface.flags = Iface::Up | Iface::Running | Iface::Multicast | Iface::Broadcast;
    return n;
}

const std::vector<IfaceNet> kNets{lan(ip4(192, 168, 1, 2), 24), lan(ip4(10, 0, 0, 2), 24)};
const IPv4 kSrc = ip4(192, 168, 1, 30);

std::uint16_t fixedId() { return 0x4242; }

class Mdns : public ::testing::Test {
protected:
    MdnsState st{fixedId};
    void feed(const Response& r, IPv4 src = kSrc) { st.handle(r.bytes(), src); }
    std::vector<Finding> found() { return st.findings(kNets); }
};

TEST_F(Mdns, PrinterInOnePacketGivesOneFinding) {
    auto name = inst("Office Jet", "_ipp");
    Labels host{"oj", "local"};
    feed(Response()
             .ptr(svc("_ipp"), name)
             .srv(name, host, 8631)
             .txt(name, {"ty=HP OfficeJet 8010", "rp=ipp/print"})
             .a(host, ip4(192, 168, 1, 31)),
         ip4(192, 168, 1, 31));
    auto f = found();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].ip, "192.168.1.31");
    EXPECT_TRUE(f[0].fromReply);
    EXPECT_EQ(f[0].name, "Office Jet");
    EXPECT_EQ(f[0].namePrio, 4);
    EXPECT_EQ(f[0].hostname, "oj.local");
    EXPECT_EQ(f[0].hostPrio, 2);
    EXPECT_EQ(f[0].kinds, (std::vector<std::string>{"printer"}));
    EXPECT_EQ(f[0].model, "HP OfficeJet 8010");
    EXPECT_EQ(f[0].modelPrio, 2);
    ASSERT_EQ(f[0].services.size(), 1u);
    EXPECT_EQ(f[0].services[0].type, "ipp");
    EXPECT_EQ(f[0].services[0].port, 8631);
    EXPECT_EQ(f[0].services[0].name, "Office Jet");
    EXPECT_EQ(f[0].services[0].txt.at("rp"), "ipp/print");
    EXPECT_FALSE(f[0].mdnsSMB);
    // Everything is known: nothing left to ask.
    EXPECT_TRUE(st.followUps(Clock::now()).empty());
}

TEST_F(Mdns, IgnoredRecordsAndPackets) {
    auto name = inst("Gone", "_ipp");
    Response farewell;
    farewell.ttl = 0;
    feed(farewell.ptr(svc("_ipp"), name).txt(name, {"ty=x"}).srv(name, {"h", "local"}, 1));
    EXPECT_EQ(st.instCount(), 0u);
    EXPECT_EQ(st.hostCount(), 0u);
    Response query;
    query.flags = 0;  // QR clear: someone's query, not an answer
    feed(query.ptr(svc("_ipp"), name));
    EXPECT_EQ(st.instCount(), 0u);
    // Names that do not fit the service table create nothing.
    feed(Response()
             .ptr(svc("_ipp"), inst("X", "_ipps"))                     // target of another type
             .ptr(svc("_nope"), inst("X", "_nope"))                    // unknown type
             .ptr(svc("_ipp"), {"X", "sub", "_ipp", "_tcp", "local"})  // five labels
             .txt(inst("", "_ipp"), {"a=b"}));                         // empty instance label
    EXPECT_EQ(st.instCount(), 0u);
    // A truncated packet still gives the records before the fault.
    Bytes cut = Response().ptr(svc("_ipp"), name).txt(name, {"ty=x"}).bytes();
    cut.resize(cut.size() - 3);
    st.handle(cut, kSrc);
    EXPECT_EQ(st.instCount(), 1u);
    EXPECT_FALSE(st.findInst(name)->hasTXT);
}

TEST_F(Mdns, FirstTxtWinsLaterSrvReplaces) {
    auto name = inst("P", "_ipp");
    feed(Response().txt(name, {"ty=First"}).srv(name, {"a", "local"}, 1));
    feed(Response().txt(name, {"ty=Second"}).srv(name, {"b", "local"}, 2));
    const MdnsInst* in = st.findInst(name);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->txt->at("ty"), "First");
    EXPECT_EQ(in->port, 2);
    EXPECT_EQ(nameKey(in->target), nameKey({"b", "local"}));
    EXPECT_EQ(st.hostCount(), 2u);
}

TEST_F(Mdns, SmbCreatesDeviceInfoAskedOnlyForTxt) {
    feed(Response().ptr(svc("_smb"), inst("Studio", "_smb")));
    ASSERT_NE(st.findInst(inst("Studio", "_device-info")), nullptr);
    EXPECT_EQ(st.instCount(), 2u);
    auto msgs = st.followUps(Clock::now());
    // Device-info first by key order ("studio\0_device-info" < "studio\0_smb"): TXT only; then SRV+TXT.
    Bytes want = buildQuery(0x4242,
                            {{inst("Studio", "_device-info"), kTypeTXT},
                             {inst("Studio", "_smb"), kTypeSRV},
                             {inst("Studio", "_smb"), kTypeTXT}},
                            true);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0], want);
}

TEST_F(Mdns, FollowUpsThreeAttemptsHalfASecondApart) {
    feed(Response().ptr(svc("_ipp"), inst("P", "_ipp")).srv(inst("Q", "_ipp"), {"q", "local"}, 631));
    auto t0 = Clock::time_point() + std::chrono::hours(1);
    struct Step {
        milliseconds at;
        std::size_t msgs;
    };
    // P: SRV+TXT; Q: TXT; host q: A — four questions in one message, at 0, 0.5 s and 1 s.
    const std::array steps{Step{milliseconds(0), 1},   Step{milliseconds(250), 0},  Step{milliseconds(499), 0},
                           Step{milliseconds(500), 1}, Step{milliseconds(1000), 1}, Step{milliseconds(1500), 0},
                           Step{milliseconds(3000), 0}};
    for (const auto& [at, n] : steps) EXPECT_EQ(st.followUps(t0 + at).size(), n) << at.count();
    EXPECT_EQ(st.findInst(inst("P", "_ipp"))->nQ, 3);
    EXPECT_EQ(st.findHost({"q", "local"})->nQ, 3);
    // Without SRV the finding falls back to the packet's source and the default port.
    auto f = found();
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].ip, ipv4Text(kSrc));
    EXPECT_EQ(f[0].services.at(0).port, 631);
    EXPECT_EQ(f[0].hostname, "");
    // An SRV target without an A record: the source address, the SRV port, the host name.
    EXPECT_EQ(f[1].ip, ipv4Text(kSrc));
    EXPECT_EQ(f[1].hostname, "q.local");
}

TEST_F(Mdns, FollowUpsPackFourPerMessageAtMost32Messages) {
    for (int i = 0; i < 100; ++i) {
        std::string label = "p" + std::to_string(i);
        feed(Response().ptr(svc("_ipp"), inst(label.c_str(), "_ipp")));
    }
    auto now = Clock::now();
    auto msgs = st.followUps(now);
    ASSERT_EQ(msgs.size(), 32u);  // 200 questions, only the first 128 go out
    for (const auto& m : msgs) {
        auto p = parseDNS(m);
        ASSERT_TRUE(p.msg);
        EXPECT_EQ((m[4] << 8) | m[5], 4);
    }
    // The attempts of the questions left out count all the same.
    EXPECT_EQ(st.findInst(inst("p99", "_ipp"))->nQ, 1);
    EXPECT_TRUE(st.followUps(now + milliseconds(100)).empty());
}

TEST_F(Mdns, FloodStaysWithinLimits) {
    Labels host{"h", "local"};
    for (int i = 0; i < 10000; ++i) {
        std::string label = "flood-" + std::to_string(i);
        std::string hn = "host" + std::to_string(i);
        auto name = inst(label.c_str(), "_ipp");
        feed(Response()
                 .ptr(svc("_ipp"), name)
                 .srv(name, {hn, "local"}, 631)
                 .a(host, ip4(10, 0, unsigned(i / 256 % 256), unsigned(i % 256))));
    }
    EXPECT_EQ(st.instCount(), MdnsState::kMaxInsts);
    EXPECT_EQ(st.hostCount(), MdnsState::kMaxHosts);
    EXPECT_EQ(st.findHost(host)->ips.size(), MdnsState::kMaxHostIPs);
    EXPECT_EQ(found().size(), MdnsState::kMaxInsts);
    // _smb instances bring their device-info companion, which the limit counts as known.
    MdnsState smb;
    for (int i = 0; i < 10000; ++i) {
        std::string label = "mac-" + std::to_string(i);
        smb.handle(Response().ptr(svc("_smb"), inst(label.c_str(), "_smb")).bytes(), kSrc);
    }
    EXPECT_LE(smb.instCount(), MdnsState::kMaxInsts + 1);
    EXPECT_GE(smb.instCount(), MdnsState::kMaxInsts);
}

TEST_F(Mdns, MacCases) {
    feed(Response().ptr(svc("_smb"), inst("Studio", "_smb")).txt(inst("Studio", "_smb"), {"model=MacBookPro18,1"}));
    feed(Response().ptr(svc("_smb"), inst("NAS", "_smb")).txt(inst("NAS", "_smb"), {"model=MacSamba"}),
         ip4(192, 168, 1, 40));
    feed(Response().ptr(svc("_smb"), inst("Desk", "_smb")).txt(inst("Desk", "_device-info"), {"model=iMac21,1"}),
         ip4(192, 168, 1, 50));
    auto f = found();
    // Pass 1: Desk, NAS, Studio (key order); pass 2: Desk's device-info (with TXT) only —
    // NAS's and Studio's device-info instances have no TXT and their labels are known.
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[0].name, "Desk");
    EXPECT_TRUE(f[0].os.empty());
    EXPECT_EQ(f[1].name, "NAS");
    EXPECT_TRUE(f[1].os.empty());
    EXPECT_TRUE(f[1].mdnsSMB);
    EXPECT_EQ(f[2].name, "Studio");
    EXPECT_EQ(f[2].os, "macos");
    EXPECT_EQ(f[2].osPrio, 2);
    EXPECT_EQ(f[3].ip, "192.168.1.50");
    EXPECT_EQ(f[3].name, "Desk");
    EXPECT_EQ(f[3].namePrio, 5);
    EXPECT_EQ(f[3].kinds, (std::vector<std::string>{"computer"}));
    EXPECT_EQ(f[3].os, "macos");
    EXPECT_TRUE(f[3].services.empty());
}

TEST_F(Mdns, CompanionLinkNamesWithoutKindOrService) {
    feed(Response().ptr(svc("_companion-link"), inst("Kim's iPhone", "_companion-link")), ip4(192, 168, 1, 60));
    auto f = found();
    ASSERT_EQ(f.size(), 1u);  // its device-info companion has no TXT and the label is known
    EXPECT_EQ(f[0].ip, "192.168.1.60");
    EXPECT_EQ(f[0].name, "Kim's iPhone");
    EXPECT_EQ(f[0].namePrio, 5);
    EXPECT_TRUE(f[0].kinds.empty());
    EXPECT_TRUE(f[0].services.empty());
}

TEST_F(Mdns, DeviceInfoAloneUsesItsSource) {
    feed(Response().txt(inst("Lone", "_device-info"), {"model=Macmini9,1"}), ip4(192, 168, 1, 70));
    feed(Response().txt(inst("Mute", "_device-info"), {"model=x"}), ip4(127, 0, 0, 1));  // unusable source
    auto f = found();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].ip, "192.168.1.70");
    EXPECT_EQ(f[0].os, "macos");
}

TEST_F(Mdns, HostAddressesAndAliases) {
    auto name = inst("Mac", "_smb");
    Labels host{"mac", "local"};
    feed(Response()
             .ptr(svc("_smb"), name)
             .srv(name, host, 445)
             .a(host, ip4(10, 0, 0, 5))
             .a(host, ip4(169, 254, 1, 9))
             .a(host, ip4(192, 168, 1, 6))
             .a(host, ip4(10, 0, 0, 5)),
         ip4(10, 0, 0, 5));
    EXPECT_EQ(st.findHost(host)->ips.size(), 3u);  // no repeats
    auto f = found();
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(f[0].ip, "10.0.0.5");
    EXPECT_TRUE(f[0].aliases.empty()) << "192.168.1.6 has not answered for itself";
    EXPECT_EQ(f[0].name, "Mac");
    EXPECT_EQ(f[0].hostname, "mac.local");

    // The second address answers with the same host record itself: now the two are one device.
    feed(Response().a(host, ip4(192, 168, 1, 6)), ip4(192, 168, 1, 6));
    f = found();
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(f[0].ip, "10.0.0.5");
    EXPECT_EQ(f[0].aliases, (std::vector<std::string>{"192.168.1.6"}));  // 169.254.1.9 is not local
}

TEST_F(Mdns, AnswersPointingOutsideOrAtThisComputerAreDropped) {
    // Services whose host resolves only to public addresses: nothing to list, nowhere to go.
    for (const char* type : {"_smb", "_ipp", "_uscan"}) {
        auto name = inst((std::string("Office-") + type).c_str(), type);
        Labels host{std::string("far") + type, "local"};
        feed(Response().ptr(svc(type), name).srv(name, host, 631).a(host, ip4(198, 51, 100, 7)), ip4(192, 168, 1, 23));
    }
    // One host listing other devices' addresses (and this computer's) as its own.
    auto hider = inst("Hider", "_smb");
    Labels hh{"hider", "local"};
    feed(Response()
             .ptr(svc("_smb"), hider)
             .srv(hider, hh, 445)
             .a(hh, ip4(192, 168, 1, 26))
             .a(hh, ip4(192, 168, 1, 2))
             .a(hh, ip4(192, 168, 1, 21)),
         ip4(192, 168, 1, 26));
    // What stays is at the senders' own addresses only.
    auto f = found();
    ASSERT_FALSE(f.empty());
    for (const auto& x : f) {
        EXPECT_TRUE(x.ip == "192.168.1.23" || x.ip == "192.168.1.26") << x.ip << " " << x.name;
        EXPECT_TRUE(x.aliases.empty()) << x.name;
        EXPECT_TRUE(x.services.empty() || x.ip == "192.168.1.26") << x.name;
    }
}

TEST(MdnsPick, PickIP) {
    const std::vector<IfaceNet> nets{lan(ip4(192, 168, 1, 2), 24)};
    struct Case {
        std::vector<IPv4> addrs;
        IPv4 src;
        const char* ip;
        std::vector<std::string> aliases;
    };
    const std::array cases{
        // The sender's own address outside the local networks: as easy to forge as any other.
        Case{{ip4(10, 0, 0, 5), ip4(169, 254, 1, 9)}, ip4(10, 0, 0, 5), "", {}},
        Case{{}, ip4(10, 0, 0, 5), "", {}},
        Case{{}, ip4(192, 168, 1, 5), "192.168.1.5", {}},
        Case{{ip4(10, 0, 0, 5), ip4(192, 168, 1, 9)}, ip4(8, 8, 8, 8), "", {}},  // neither said so itself
        Case{{ip4(192, 168, 1, 99)}, ip4(192, 168, 1, 23), "", {}},              // a device on another's word
        Case{{ip4(169, 254, 1, 9), ip4(10, 0, 0, 5)}, 0, "", {}},                // both outside: dropped
        Case{{ip4(198, 51, 100, 7)}, ip4(192, 168, 1, 23), "", {}},
        Case{{ip4(169, 254, 1, 9)}, 0, "", {}},
        Case{{ip4(127, 0, 0, 1), ip4(224, 0, 0, 251)}, ip4(192, 168, 1, 7), "192.168.1.7", {}},
        Case{{}, ip4(127, 0, 0, 1), "", {}},
        Case{{ip4(192, 168, 1, 2)}, ip4(192, 168, 1, 7), "", {}},  // this computer, on another's word
        Case{{ip4(192, 168, 1, 9), ip4(192, 168, 1, 8), ip4(10, 1, 1, 1)}, ip4(192, 168, 1, 8), "192.168.1.8", {}},
    };
    for (const auto& [addrs, src, ip, aliases] : cases) {
        auto [got, al] = pickIP(addrs, src, nets);
        EXPECT_EQ(got, ip);
        EXPECT_EQ(al, aliases);
    }
    // An alias must have sent the host's records itself; this computer's address never is one.
    auto [got, al] = pickIP({ip4(192, 168, 1, 9), ip4(192, 168, 1, 8), ip4(192, 168, 1, 2)}, ip4(192, 168, 1, 8), nets,
                            {ip4(192, 168, 1, 9), ip4(192, 168, 1, 2)});
    EXPECT_EQ(got, "192.168.1.8");
    EXPECT_EQ(al, (std::vector<std::string>{"192.168.1.9"}));
}

TEST(MdnsText, MacAndModel) {
    for (auto [t, want] : std::array<std::pair<const char*, bool>, 6>{{{"MacBookPro18,1", AnnounceMemory::New},
                                                                       {"iMac21,1", AnnounceMemory::New},
                                                                       {"MacSamba", AnnounceMemory::Nothing},
                                                                       {"RackMac1,1", AnnounceMemory::Nothing},
                                                                       {"Xserve Mac", AnnounceMemory::Nothing},
                                                                       {"mac", false}}})
        EXPECT_EQ(looksLikeMac(t), want) << t;
    using M = std::map<std::string, std::string>;
    EXPECT_EQ(modelFromTXT(M{{"ty", " Brother HL "}, {"product", "(x)"}}), "Brother HL");
    EXPECT_EQ(modelFromTXT(M{{"ty", " "}, {"product", " ((Laser 5))) "}}), "Laser 5");
    EXPECT_EQ(modelFromTXT(M{{"product", "()"}, {"usb_mdl", " MFC-1 "}}), "MFC-1");
    EXPECT_EQ(modelFromTXT(std::nullopt), "");
}

// A clock that moves only when the loop waits, and a record of what was sent when.
class FakeIo : public MdnsIo {
public:
    FakeIo(Clock::time_point start, Clock::time_point end) : now_(start), end_(end) {}
    Clock::time_point now() override { return now_; }
    bool sleepUntil(Clock::time_point t) override {
        if (t >= end_) {
            now_ = end_;
            return false;
        }
        now_ = t;
        if (onWake) onWake(now_);
        return true;
    }
    void send(ByteView msg) override { sent.push_back({now_, Bytes(msg.begin(), msg.end())}); }
    std::function<void(Clock::time_point)> onWake;
    std::vector<std::pair<Clock::time_point, Bytes>> sent;

private:
    Clock::time_point now_;
    Clock::time_point end_;
};

TEST_F(Mdns, QueryScheduleOnFakeClock) {
    auto start = Clock::time_point() + std::chrono::hours(1);
    auto deadline = start + milliseconds(4000);
    FakeIo io(start, deadline);
    // An instance announced at 0.2 s without SRV or TXT, and a late one at 3.6 s.
    io.onWake = [&](Clock::time_point t) {
        if (t == start + milliseconds(250)) feed(Response().ptr(svc("_ipp"), inst("Early", "_ipp")));
        if (t == start + milliseconds(3250)) feed(Response().ptr(svc("_ipp"), inst("Late", "_ipp")));
    };
    runMdnsQueries(io, st, deadline, fixedId);
    auto initial = mdnsInitialQueries(fixedId);
    ASSERT_EQ(initial.size(), kMdnsServices.size());
    Bytes early = buildQuery(0x4242, {{inst("Early", "_ipp"), kTypeSRV}, {inst("Early", "_ipp"), kTypeTXT}}, true);
    Bytes late = buildQuery(0x4242, {{inst("Late", "_ipp"), kTypeSRV}, {inst("Late", "_ipp"), kTypeTXT}}, true);
    auto tag = [&](const Bytes& b) -> std::string {
        if (b == early) return "early";
        if (b == late) return "late";
        for (std::size_t i = 0; i < initial.size(); ++i)
            if (b == initial[i]) return "q" + std::to_string(i);
        return "other";
    };
    std::map<long, std::vector<std::string>> byTime;
    for (const auto& [t, b] : io.sent)
        byTime[std::chrono::duration_cast<milliseconds>(t - start).count()].push_back(tag(b));
    std::vector<std::string> all;
    for (std::size_t i = 0; i < initial.size(); ++i) all.push_back("q" + std::to_string(i));
    std::vector<std::string> allAndEarly = all;
    allAndEarly.push_back("early");
    std::map<long, std::vector<std::string>> want{
        {0, all},             // the initial queries, in table order
        {500, {"early"}},     // follow-ups start at the 500 ms tick (250 ms is inside the 350 ms window)
        {1000, allAndEarly},  // the one repeat of the same bytes at the first tick past 900 ms
        {1500, {"early"}},    // the third and last attempt
        {3250, {"late"}},
        {3750, {"late"}},  // 250 ms left: still asked; nothing at 4 s
    };
    EXPECT_EQ(byTime, want);
}

TEST_F(Mdns, NothingSentInTheLast150ms) {
    auto start = Clock::time_point() + std::chrono::hours(1);
    auto deadline = start + milliseconds(1120);
    FakeIo io(start, deadline);
    feed(Response().ptr(svc("_ipp"), inst("P", "_ipp")));
    runMdnsQueries(io, st, deadline, fixedId);
    std::vector<long> times;
    for (const auto& [t, b] : io.sent) {
        long ms = std::chrono::duration_cast<milliseconds>(t - start).count();
        if (times.empty() || times.back() != ms) times.push_back(ms);
    }
    // At 1 s only 120 ms are left: neither the repeat nor a follow-up goes out.
    EXPECT_EQ(times, (std::vector<long>{0, 500}));
}

}  // namespace
}  // namespace vd::discovery

namespace vd::discovery {
namespace {

// One response with a PTR of _smb._tcp.local to NAME._smb._tcp.local.
Bytes ptrAnswer(const std::string& name, unsigned ttl, unsigned flags = 0x8400) {
    testing::Pkt p;
    p.header(0, flags, 0, 1, 0, 0);
    p.rr({"_smb", "_tcp", "local"}, kTypePTR, 1, ttl, [&](testing::Pkt& q) {
        q.name({name, "_smb", "_tcp", "local"});
    });
    return p.b;
}

TEST(AnnounceMemory, NewServicesAfterTheSeedAndGoodbyesOfTheirOwnHostAreChanges) {
    auto t0 = Clock::now();
    AnnounceMemory m(t0);
    const IPv4 nas = ip4(192, 168, 1, 20), liar = ip4(192, 168, 1, 23);
    struct Step {
        Bytes packet;
        IPv4 src;
        std::chrono::seconds at;
        AnnounceMemory::What change;
    };
    const Step steps[] = {
        {ptrAnswer("Studio", 120), nas, std::chrono::seconds(1), AnnounceMemory::Nothing},   // the seed: the run's own
        {ptrAnswer("Late", 120), nas, std::chrono::seconds(10), AnnounceMemory::New},        // new to it later
        {ptrAnswer("Late", 120), nas, std::chrono::seconds(11), AnnounceMemory::Nothing},    // the same again
        {ptrAnswer("Studio", 120), nas, std::chrono::seconds(12), AnnounceMemory::Nothing},  // known since the seed
        {ptrAnswer("Late", 0), liar, std::chrono::seconds(13), AnnounceMemory::Nothing},     // another host's goodbye
        {ptrAnswer("Ghost", 0), liar, std::chrono::seconds(13), AnnounceMemory::Nothing},    // never announced
        {ptrAnswer("Late", 0), nas, std::chrono::seconds(13), AnnounceMemory::Goodbye},      // its own goodbye
        {ptrAnswer("Late", 0), nas, std::chrono::seconds(13), AnnounceMemory::Nothing},      // said twice: heard once
        {ptrAnswer("Late", 120), nas, std::chrono::seconds(14), AnnounceMemory::New},        // and back
        {ptrAnswer("Other", 120, 0x0000), nas, std::chrono::seconds(15), AnnounceMemory::Nothing},  // a query
        {Bytes{0x00, 0x01}, nas, std::chrono::seconds(16), AnnounceMemory::Nothing},                // junk
    };
    for (const auto& [packet, src, at, change] : steps) EXPECT_EQ(m.heard(packet, src, t0 + at), change) << at.count();
}

TEST(AnnounceMemory, PastItsCapNothingIsNews) {
    auto t0 = Clock::now();
    AnnounceMemory m(t0);
    const IPv4 liar = ip4(192, 168, 1, 23);
    int news = 0;
    for (std::size_t i = 0; i < AnnounceMemory::kMaxKnown + 100; ++i)
        news += m.heard(ptrAnswer("S" + std::to_string(i), 120), liar, t0 + std::chrono::seconds(10)) ==
                AnnounceMemory::New;
    EXPECT_EQ(news, static_cast<int>(AnnounceMemory::kMaxKnown));
}

}  // namespace
}  // namespace vd::discovery
