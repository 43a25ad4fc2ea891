/*
 * Tests the NetBIOS name query, from raw bytes up to the retry logic. The helper answer builds
 * NBSTAT replies; the parser tests give them to parseNBSTAT whole, malformed or cut short, and the
 * prober tests pass them to NbProber::handle as if they came from an address. The prober gets its
 * time and its sending from FakeLink, so a test moves the clock, calls tick and then inspects the
 * recorded requests, without sockets or waiting.
 */
#include "netbios.h"

#include <gtest/gtest.h>

#include <array>

#include "probe_fixtures.h"

namespace vd::discovery {
namespace {

using testing::ip4;

struct Entry {
    std::string name;  // up to 15 bytes, padded with spaces
    std::uint8_t suffix;
    bool group;
};

// An NBSTAT answer: header, optional question, the wildcard name, then the name table.
// declared > entries.size() promises entries the data does not hold.
Bytes answer(const std::vector<Entry>& entries, std::uint16_t flags = 0x8400, std::uint16_t ancount = 1,
             int declared = -1, bool withQuestion = false) {
    // Takes 34 bytes: the length 0x20 counts the 32 letters, and a zero ends the name. The letters
    // encode "*" and its zero padding, each half byte added to 'A': 0x2A gives C and K, 0x00 gives
    // A and A.
    Bytes wildcard = {0x20, 'C', 'K'};
    wildcard.insert(wildcard.end(), 30, 'A');
    wildcard.push_back(0);
    // Two-byte fields with the high byte first. In 0x8400 the top bit marks a response; a test
    // passes 0x0400 to get a packet that must be refused.
    Bytes p = {0x12,
               0x34,
               std::uint8_t(flags >> 8),
               std::uint8_t(flags),
               0,
               std::uint8_t(withQuestion ? 1 : 0),
               std::uint8_t(ancount >> 8),
               std::uint8_t(ancount),
               0,
               0,
               0,
               0};
    if (withQuestion) {
        p.insert(p.end(), wildcard.begin(), wildcard.end());
        p.insert(p.end(), {0x00, 0x21, 0x00, 0x01});
    }
    p.insert(p.end(), wildcard.begin(), wildcard.end());
    // A negative declared writes the true count. With 5 declared and two entries held, the parser
    // must still return the names that are there.
    Bytes data = {std::uint8_t(declared < 0 ? entries.size() : declared)};
    for (const auto& e : entries) {
        std::string n = e.name;
        // Pads short names and cuts long ones, so each entry takes 18 bytes: 15 for the name, one
        // suffix and two of flags.
        n.resize(15, ' ');
        data.insert(data.end(), n.begin(), n.end());
        data.push_back(e.suffix);
        data.push_back(e.group ? 0x84 : 0x04);
        data.push_back(0x00);
    }
    data.insert(data.end(), 6, 0x00);  // the unit id the table ends with
    // Comes after the table is complete because the record states its length: two entries give 1 +
    // 36 + 6 = 43 bytes.
    p.insert(p.end(), {0x00, 0x21, 0x00, 0x01, 0, 0, 0, 0, std::uint8_t(data.size() >> 8), std::uint8_t(data.size())});
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

TEST(NetBIOS, RequestBytes) {
    Bytes want = {0x12, 0x34, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 'C', 'K'};
    want.insert(want.end(), 30, 'A');
    want.insert(want.end(), {0x00, 0x00, 0x21, 0x00, 0x01});
    ASSERT_EQ(want.size(), 50u);
    EXPECT_EQ(nbstatRequest(0x1234), want);
}

TEST(NetBIOS, ParseNameTables) {
    struct Case {
        const char* what;
        Bytes pkt;
        bool ok;
        std::string name, group;
    };
    const Entry wg{"WORKGROUP", 0x00, true};
    std::array cases{
        Case{"IS~ names skipped, the first plain 0x00 name wins",
             answer({wg, {"IS~PC1", 0x00, false}, {"PC1", 0x00, false}, {"PC1", 0x20, false}}), true, "PC1",
             "WORKGROUP"},
        Case{"file server name as fallback", answer({{"PC2", 0x20, false}, wg}), true, "PC2", "WORKGROUP"},
        Case{"only the first 0x00 group counts", answer({{"HOME", 0x1e, true}, wg, {"OTHER", 0x00, true}}), true, "",
             "WORKGROUP"},
        Case{"promises 5 entries, holds 2", answer({{"PC3", 0x00, false}, wg}, 0x8400, 1, 5), true, "PC3", "WORKGROUP"},
        Case{"question section is skipped", answer({{"PC4", 0x00, false}}, 0x8400, 1, -1, true), true, "PC4", ""},
        Case{"answer count 0", answer({{"PC1", 0x00, false}}, 0x8400, 0), false, "", ""},
        Case{"QR bit clear", answer({{"PC1", 0x00, false}}, 0x0400), false, "", ""},
        Case{"nothing but empty names", answer({{"", 0x00, false}, {"", 0x00, true}}), false, "", ""},
        Case{"short header", Bytes{0x12, 0x34, 0x84, 0x00, 0x00}, false, "", ""},
    };
    for (const auto& [what, pkt, ok, name, group] : cases) {
        NbStatus st = parseNBSTAT(pkt);
        EXPECT_EQ(st.ok, ok) << what;
        EXPECT_EQ(st.name, name) << what;
        EXPECT_EQ(st.group, group) << what;
    }
    // Cut anywhere, the answer never reads past its end.
    Bytes full = answer({wg, {"PC1", 0x00, false}});
    // The full packet has 99 bytes, so the cuts run from 0 to 98 and fall in every part of it. The
    // results are not checked, only the reading is exercised.
    for (std::size_t n = 0; n < full.size(); ++n) parseNBSTAT(ByteView(full.data(), n));
}

TEST(NetBIOS, DecodesNames) {
    // A Korean computer name as Korean Windows sends it: EUC-KR bytes, space padded.
    std::string euckr = "\xC8\xAB\xB1\xE6\xB5\xBF";
    EXPECT_EQ(parseNBSTAT(answer({{euckr, 0x00, false}})).name, "홍길동");
    const std::uint8_t padded[15] = {'P', 'C', '1', ' ', ' ', 0, 0, ' ', 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(decodeNBName(padded), "PC1");
    // A control byte inside the name is left out and does not end it.
    const std::uint8_t ctrl[15] = {'P', 0x01, 'C', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    EXPECT_EQ(decodeNBName(ctrl), "PC");
}

// Records every request on a clock the test moves.
struct FakeLink : NbLink {
    Clock::time_point t{};
    std::vector<std::pair<IPv4, Clock::time_point>> sent;
    Clock::time_point now() override { return t; }
    void send(IPv4 ip, ByteView data) override {
        EXPECT_EQ(data.size(), 50u);
        sent.emplace_back(ip, t);
    }
};

class NbProberTest : public ::testing::Test {
protected:
    // Must stay declared before p and t0, which are initialised from it in this order.
    std::shared_ptr<FakeLink> link = std::make_shared<FakeLink>();
    NbProber p{link, 0x4242};
    Clock::time_point t0 = link->t;
    // Runs the 200 ms ticker from t0 up to and including the given time.
    void tickUntil(std::chrono::milliseconds end) {
        // Each call starts again at t0 + 200 ms and not where the last one ended, so the clock
        // steps back when a test calls this twice.
        for (auto at = kNetBIOSTick; at <= end; at += kNetBIOSTick) {
            link->t = t0 + at;
            p.tick(link->t);
        }
    }
    std::size_t sentTo(IPv4 ip) const {
        return std::count_if(link->sent.begin(), link->sent.end(), [ip](const auto& s) { return s.first == ip; });
    }
};

TEST_F(NbProberTest, SilentAddressGetsExactlyTwoRequests) {
    p.query(ip4("10.0.0.8"));
    p.query(ip4("10.0.0.8"));  // a second open SMB port asks nothing new
    tickUntil(std::chrono::milliseconds(600));
    EXPECT_EQ(sentTo(ip4("10.0.0.8")), 1u) << "600 ms is not more than 600 ms";
    tickUntil(std::chrono::milliseconds(5000));
    ASSERT_EQ(sentTo(ip4("10.0.0.8")), 2u);
    // The first request went out at t0. Ticks fall at 200, 400, 600 and 800 ms, and the retry
    // needs more than 600, so 800 is the first to send it.
    EXPECT_EQ(link->sent[1].second - t0, std::chrono::milliseconds(800));
    EXPECT_TRUE(p.answered().empty());
}

TEST_F(NbProberTest, AnswersAreTakenOnceAndOnlyFromAskedAddresses) {
    IPv4 a = ip4("10.0.0.8"), b = ip4("10.0.0.9");
    p.query(a);
    p.query(b);
    p.handle(answer({{"PC1", 0x00, false}, {"WORKGROUP", 0x00, true}}), a);
    p.handle(answer({{"LATER", 0x00, false}}), a);                    // a second answer is ignored
    p.handle(answer({{"STRANGER", 0x00, false}}), ip4("10.0.0.77"));  // never asked
    p.handle(Bytes{1, 2, 3}, b);                                      // not NBSTAT
    tickUntil(std::chrono::milliseconds(2000));
    EXPECT_EQ(sentTo(a), 1u) << "an answered address is not asked again";
    EXPECT_EQ(sentTo(b), 2u);
    auto got = p.answered();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got["10.0.0.8"], (NbInfo{"PC1", "WORKGROUP"}));
}

TEST_F(NbProberTest, AsksAtMost1024Addresses) {
    // Requests go out from query itself, without a tick. The first 1024 addresses get one; the 76
    // after them get none.
    for (IPv4 i = 0; i < 1100; ++i) p.query(ip4("10.1.0.0") + i);
    EXPECT_EQ(link->sent.size(), kNetBIOSMaxAddrs);
    EXPECT_EQ(sentTo(ip4("10.1.0.0") + 1099), 0u);
}

}  // namespace
}  // namespace vd::discovery
