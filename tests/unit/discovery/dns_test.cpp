/*
 * Checks the DNS codec in both directions: built queries are compared byte for byte, and
 * hand-assembled packets, many of them broken on purpose, go through readName and parseDNS. A
 * parse yields an optional message and a separate error, so a test can expect both at once:
 * records that were read and the fault that stopped the reading. Names and text strings in a
 * parsed record are resolved through the message's at() before nameKey or toLabels can compare
 * them. The last tests cover the text side: TXT maps, escapes and the keys under which names count
 * as equal.
 */
#include "dns.h"

#include <gtest/gtest.h>

#include "packet_writer.h"

#include <array>
#include <string>

namespace vd::discovery {
namespace {

using testing::Pkt;

const Labels kIpp{"_ipp", "_tcp", "local"};

// Taking Labels lets a test pass a brace list and compare the result with the nameKey of a name
// resolved from a parsed message.
std::string key(const Labels& l) { return nameKey(l); }

// The example query from the codec's description. Its bytes add up to 33 (12 + 17 + 4), not
// the 46 sometimes quoted for it; the bytes themselves are what peers read.
TEST(DnsQuery, PtrQueryBytes) {
    Bytes q = buildQuery(0x1234, {{kIpp, kTypePTR}}, true);
    Bytes want{0x12, 0x34, 0,   0,   0,   1, 0,   0,   0,   0,   0,   0, 4,    '_',  'i',  'p', 'p',
               4,    '_',  't', 'c', 'p', 5, 'l', 'o', 'c', 'a', 'l', 0, 0x00, 0x0C, 0x80, 0x01};
    EXPECT_EQ(q, want);
    // The last argument only changes the top bit of the question's class: 0x8001 when true, 0x0001
    // when false, so the high byte is the second from the end.
    Bytes multicast = buildQuery(0x1234, {{kIpp, kTypePTR}}, false);
    EXPECT_EQ(multicast[multicast.size() - 2], 0x00);
    EXPECT_EQ(multicast.back(), 0x01);
}

TEST(DnsQuery, LongLabelCutEmptyLabelDropped) {
    // A length byte has six usable bits, so 63 is the longest label. The empty label must vanish,
    // because its zero length byte would end the name before "local".
    std::string seventy(70, 'x');
    Bytes q = buildQuery(1, {{{seventy, "", "local"}, kTypeA}}, false);
    Pkt want;
    want.header(1, 0, 1, 0, 0, 0).name({std::string(63, 'x'), "local"}).u16(1).u16(1);
    EXPECT_EQ(q, want.b);
    auto p = parseDNS(q);
    ASSERT_TRUE(p.msg);
    EXPECT_EQ(p.err, DnsError::None);
}

TEST(DnsName, PointerLoopEndsMalformed) {
    Pkt p;
    // The top two bits mark a pointer and the other 14 hold the offset, so this is 0xC00C. Offset
    // 12 is the first byte after the header, where the pointer itself lies; following it without a
    // bound would never end.
    p.header(0, 0x8400, 0, 0, 0, 0).u16(0xC000 | 12);  // a name at 12 that points at itself
    auto r = readName(p.b, 12);
    EXPECT_EQ(r.err, DnsError::Malformed);
    EXPECT_TRUE(r.labels.empty());
    EXPECT_EQ(r.next, 0u);
}

TEST(DnsName, LengthBound255Versus256) {
    // Labels of 63 bytes: three of them plus one of 61 make 3*64 + 62 = 254, plus the zero byte.
    auto build = [](std::size_t lastLen) {
        Pkt p;
        p.name({std::string(63, 'a'), std::string(63, 'b'), std::string(63, 'c'), std::string(lastLen, 'd')});
        return p.b;
    };
    // Running length counts each label's bytes plus its length byte: 3*64 + (n+1).
    auto ok = readName(build(62), 0);  // 192 + 63 = 255
    EXPECT_EQ(ok.err, DnsError::None);
    EXPECT_EQ(ok.labels.size(), 4u);
    // The final zero is not part of the running length: build(62) is 256 bytes long, 255 counted
    // plus the zero, and next lies just past it.
    EXPECT_EQ(ok.next, build(62).size());
    auto bad = readName(build(63), 0);  // 192 + 64 = 256
    EXPECT_EQ(bad.err, DnsError::Malformed);
}

// A failed read gives back no labels and a next of 0, even if some labels were good: "pointer cut"
// reads 'a' before it fails. Where a pointer is followed, next is the offset after the pointer,
// not after its target: starting at 3, 'b' takes two bytes and the pointer two, so next is 7
// although the name ends with the 'a' at offset 0.
TEST(DnsName, ErrorsAndPointers) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::size_t off;
        DnsError err;
        std::size_t labels;
        std::size_t next;
    };
    const std::array cases{
        Case{"label runs past the end", {3, 'a', 'b'}, 0, DnsError::Short, 0, 0},
        Case{"no zero byte", {1, 'a'}, 0, DnsError::Short, 0, 0},
        Case{"pointer cut", {1, 'a', 0xC0}, 0, DnsError::Short, 0, 0},
        Case{"pointer past the end", {0xC0, 9}, 0, DnsError::Malformed, 0, 0},
        Case{"reserved label type", {0x40, 0}, 0, DnsError::Malformed, 0, 0},
        Case{"pointer back to an earlier name", {1, 'a', 0, 1, 'b', 0xC0, 0}, 3, DnsError::None, 2, 7},
        Case{"empty name", {0}, 0, DnsError::None, 0, 1},
    };
    for (const auto& [what, bytes, off, err, labels, next] : cases) {
        auto r = readName(bytes, off);
        EXPECT_EQ(r.err, err) << what;
        EXPECT_EQ(r.labels.size(), labels) << what;
        EXPECT_EQ(r.next, next) << what;
    }
    // 127 labels are fine within 255 bytes only if short: 127 one-byte labels = 254 bytes.
    Pkt many;
    for (int i = 0; i < 127; ++i) many.u8(1).raw("x");
    many.u8(0);
    EXPECT_EQ(readName(many.b, 0).err, DnsError::None);
}

Pkt ptrThenTruncatedSRV() {
    Pkt p;
    p.header(7, 0x8400, 0, 2, 0, 0);
    p.rr(kIpp, kTypePTR, 1, 120, [](Pkt& x) { x.name({"Office", "_ipp", "_tcp", "local"}); });
    // Spelled out field by field so that the stated length, 20, can disagree with the data that
    // follows.
    p.name({"Office", "_ipp", "_tcp", "local"}).u16(kTypeSRV).u16(0x8001).u32(120).u16(20).u16(0).u16(0).u16(631);
    return p;  // the SRV rdata promises 20 bytes and holds 6
}

TEST(DnsParse, RecordsBeforeTheFaultAreKept) {
    Pkt pkt = ptrThenTruncatedSRV();  // the message views the packet: keep it alive
    auto r = parseDNS(pkt.b);
    ASSERT_TRUE(r.msg);
    // The message and the error come together: a fault in the second record ends the parse but
    // does not take back the first.
    EXPECT_EQ(r.err, DnsError::Short);
    ASSERT_EQ(r.msg->rrs.size(), 1u);
    EXPECT_EQ(r.msg->rrs[0].typ, kTypePTR);
    EXPECT_EQ(nameKey(r.msg->at(r.msg->rrs[0].target)), key({"Office", "_ipp", "_tcp", "local"}));
    EXPECT_TRUE(r.msg->isResponse());
    EXPECT_EQ(r.msg->id, 7);
}

TEST(DnsParse, ShortHeaderAndQuestions) {
    // A header is 12 bytes. One byte less gives no message at all, whereas the packet below has a
    // whole header and so gives a message with its id and flags, even though its question is cut.
    const Bytes eleven(11, 0);
    EXPECT_FALSE(parseDNS(eleven).msg);
    EXPECT_EQ(parseDNS(eleven).err, DnsError::Short);
    Pkt q;
    q.header(1, 0x8000, 1, 0, 0, 0).name(kIpp).u16(12);  // the class is missing
    auto r = parseDNS(q.b);
    ASSERT_TRUE(r.msg);
    EXPECT_EQ(r.err, DnsError::Short);
    EXPECT_TRUE(r.msg->rrs.empty());
}

TEST(DnsParse, RecordTypesClassesAndSections) {
    Labels inst{"Office", "_ipp", "_tcp", "local"};
    Labels host{"printer", "local"};
    Pkt p;
    // The counts assign the records below to sections by order alone: one question, three answers,
    // one authority record, three additional ones. Adding or moving a record means changing these
    // counts, or the authority record that must be dropped becomes a different one.
    p.header(0, 0x8400, 1, 3, 1, 3).name(kIpp).u16(12).u16(1);
    p.rr(host, kTypeA, 0x8001, 120, [](Pkt& x) { x.u8(10).u8(0).u8(0).u8(7); });                // cache-flush class
    p.rr(inst, kTypeSRV, 1, 120, [](Pkt& x) { x.u16(0).u16(0).u16(631); });                     // 6 bytes: skipped
    p.rr(host, kTypeA, 1, 120, [](Pkt& x) { x.raw(std::string(16, '\1')); });                   // 16 bytes: skipped
    p.rr(host, kTypeA, 1, 120, [](Pkt& x) { x.u8(10).u8(0).u8(0).u8(8); });                     // authority: dropped
    p.rr(inst, kTypeSRV, 1, 120, [&](Pkt& x) { x.u16(0).u16(0).u16(8631).u16(0xC000 | 12); });  // target via pointer
    p.rr(inst, kTypeTXT, 1, 120, [](Pkt& x) { x.u8(3).raw("a=1").u8(0).u8(9).raw("ab"); });     // last string cut
    p.rr(inst, 99, 1, 120, [](Pkt& x) { x.raw("zz"); });                                        // other type
    auto r = parseDNS(p.b);
    ASSERT_TRUE(r.msg);
    EXPECT_EQ(r.err, DnsError::None);
    // Of seven records three remain: the first A, the second SRV and the TXT. Skipping a record is
    // not an error, so err stays None.
    ASSERT_EQ(r.msg->rrs.size(), 3u);
    // The record was sent with class 0x8001; the cache-flush bit is removed before the class is
    // stored.
    EXPECT_EQ(r.msg->rrs[0].cls, 1);
    EXPECT_EQ(r.msg->rrs[0].ip, std::optional<IPv4>(0x0A000007));
    EXPECT_EQ(r.msg->rrs[1].port, 8631);
    // Offset 12 holds the question's name, so the pointer resolves to kIpp.
    EXPECT_EQ(nameKey(r.msg->at(r.msg->rrs[1].target)), key(kIpp));
    // An empty string is kept, but the last one, which claims 9 bytes where 2 remain, is dropped
    // without losing those before it.
    EXPECT_EQ(toLabels(r.msg->at(r.msg->rrs[2].txt)), (Labels{"a=1", ""}));
    EXPECT_EQ(toLabels(r.msg->at(r.msg->rrs[2].name)), (Labels{"Office", "_ipp", "_tcp", "local"}));
}

TEST(DnsParse, SrvTargetCannotReachPastItsRecord) {
    Labels inst{"X", "_ipp", "_tcp", "local"};
    Pkt p;
    p.header(0, 0x8400, 0, 2, 0, 0);
    // The SRV target points forward into the next record: not reachable, the record is skipped.
    p.name(inst).u16(kTypeSRV).u16(1).u32(1).u16(8).u16(0).u16(0).u16(1);
    // The pointer can only be filled in once the next record's offset is known, so two bytes are
    // reserved here and patched below. They lie at 47 (12 header, 19 name, 10 fixed fields, 6 of
    // SRV data), the next record starts at 49, and the patched bytes become 0xC0 0x31.
    std::size_t ptrAt = p.b.size();
    p.u16(0);
    std::size_t nextAt = p.b.size();
    p.rr({"h", "local"}, kTypeA, 1, 1, [](Pkt& x) { x.u8(1).u8(2).u8(3).u8(4); });
    p.b[ptrAt] = static_cast<std::uint8_t>(0xC0 | (nextAt >> 8));
    p.b[ptrAt + 1] = static_cast<std::uint8_t>(nextAt & 0xFF);
    auto r = parseDNS(p.b);
    ASSERT_TRUE(r.msg);
    // Reading resumes at the end given by the record's length, so a bad target costs that record
    // only and the A record after it is still found.
    EXPECT_EQ(r.err, DnsError::None);
    ASSERT_EQ(r.msg->rrs.size(), 1u);
    EXPECT_EQ(r.msg->rrs[0].typ, kTypeA);
}

TEST(DnsTxt, MapExample) {
    auto m = parseTXT({"Model=X", "model=Y", "flag", "=v", ""});
    ASSERT_TRUE(m);
    // Keys are lowercased and the first value of a key wins, so "model=Y" is ignored. A string
    // without '=' becomes a key with an empty value; one without a key is dropped.
    EXPECT_EQ(*m, (std::map<std::string, std::string>{{"model", "X"}, {"flag", ""}}));
    EXPECT_FALSE(parseTXT(std::vector<std::string>{}));
    // If no string yields a key the result is empty, not a map with no entries.
    EXPECT_FALSE(parseTXT({"", "=only"}));
    // Values are cleaned: control characters go, the length is bounded.
    auto c = parseTXT({"ty=\tLaser\x01 One ", "note=" + std::string(300, 'n')});
    ASSERT_TRUE(c);
    // The tab and the 0x01 byte are removed and the trailing space is trimmed, while the space
    // inside stays.
    EXPECT_EQ(c->at("ty"), "Laser One");
    EXPECT_EQ(c->at("note").size(), 256u);
}

TEST(DnsText, Unescape) {
    // A backslash with three digits is a decimal byte value, so \032 is a space. Values above 255,
    // fewer than three digits and a lone backslash at the end are left as they stand.
    const std::array<std::pair<std::string_view, std::string_view>, 7> cases{{
        {"My\\032Printer", "My Printer"},
        {"a\\.b", "a.b"},
        {"x\\999", "x\\999"},
        {"end\\", "end\\"},
        {"two\\\\slash", "two\\slash"},
        {"short\\03", "short\\03"},
        {"plain", "plain"},
    }};
    for (const auto& [in, want] : cases) EXPECT_EQ(unescapeDNS(in), want) << in;
    // The two escapes give the bytes 0xC3 0xA9, which together are one UTF-8 character; they must
    // be decoded as bytes, not as two characters.
    EXPECT_EQ(displayLabel("Caf\\195\\169"), "Café");
    EXPECT_EQ(displayName({"Office\\032Jet", "local"}), "Office Jet.local");
}

TEST(DnsText, NameKeys) {
    EXPECT_EQ(key({"Office", "_ipp", "_tcp", "local"}), key({"OFFICE", "_IPP", "_TCP", "LOCAL"}));
    // Labels are joined with a zero byte rather than a dot, so a dot inside a label cannot make
    // two different names share a key.
    EXPECT_NE(key({"a.b", "c"}), key({"a", "b.c"}));
    EXPECT_EQ(key({"a", "b"}), std::string("a\0b", 3));
    // Only ASCII letters fold; other bytes stay.
    EXPECT_NE(key({"\xC3\x89"}), key({"\xC3\xA9"}));
}

}  // namespace
}  // namespace vd::discovery
