// The DNS query the browser sends, round trip: questions built from the input, written by
// buildQuery and read back by the parser, come out as they went in (labels cut at 63 bytes,
// empty ones dropped, as the writer does).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "dns.h"

namespace {

[[noreturn]] void mismatch(const char* what) {
    std::fprintf(stderr, "dns query round trip: %s\n", what);
    std::abort();
}

std::uint16_t get16(const vd::discovery::Bytes& b, std::size_t off) {
    return static_cast<std::uint16_t>((b[off] << 8) | b[off + 1]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vd::discovery;
    if (size < 3) return 0;
    const std::uint16_t id = static_cast<std::uint16_t>((data[0] << 8) | data[1]);
    const bool unicast = (data[2] & 1) != 0;
    // The rest: questions, each a label count, that many (length, bytes) labels and a type.
    std::vector<DnsQuestion> qs;
    std::size_t pos = 3;
    while (pos < size && qs.size() < 8) {
        DnsQuestion q;
        std::size_t labels = data[pos++] % 8;
        std::size_t nameBytes = 0;
        for (std::size_t i = 0; i < labels && pos < size; ++i) {
            std::size_t n = data[pos++] % 70;  // past 63 too: the writer cuts
            n = std::min(n, size - pos);
            std::string label(reinterpret_cast<const char*>(data + pos), n);
            pos += n;
            if (nameBytes + std::min<std::size_t>(n, 63) + 1 > 250) break;  // a name DNS can carry
            nameBytes += std::min<std::size_t>(n, 63) + 1;
            q.name.push_back(std::move(label));
        }
        if (pos + 1 < size) {
            q.qtype = static_cast<std::uint16_t>((data[pos] << 8) | data[pos + 1]);
            pos += 2;
        }
        qs.push_back(std::move(q));
    }

    Bytes msg = buildQuery(id, qs, unicast);
    ByteView view(msg.data(), msg.size());
    DnsParse p = parseDNS(view);
    if (!p.msg || p.err != DnsError::None) mismatch("the parser refused the query");
    if (p.msg->id != id || p.msg->isResponse() || !p.msg->rrs.empty()) mismatch("header");
    if (get16(msg, 4) != qs.size()) mismatch("question count");
    std::size_t off = 12;
    for (const auto& q : qs) {
        NameRead n = readName(view, off);
        if (n.err != DnsError::None) mismatch("a name did not read back");
        Labels want;
        for (const auto& l : q.name) {
            if (!l.empty()) want.push_back(l.substr(0, 63));
        }
        if (n.labels != want) mismatch("labels");
        off = n.next;
        if (off + 4 > msg.size()) mismatch("short question");
        if (get16(msg, off) != q.qtype) mismatch("type");
        if (get16(msg, off + 2) != (unicast ? 0x8001 : 0x0001)) mismatch("class");
        off += 4;
    }
    if (off != msg.size()) mismatch("trailing bytes");
    return 0;
}
