// DNS messages for service discovery: questions out, four record types in.

#include "dns.h"

#include "text.h"
#include "textutil.h"

namespace vd::discovery {

namespace {

constexpr std::size_t kHeaderLen = 12;
constexpr std::size_t kMaxLabel = 63;
constexpr std::size_t kMaxNameLen = 255;
constexpr std::size_t kMaxLabels = 127;
constexpr int kMaxPointers = 32;
constexpr int kLabelTextLimit = 128;
constexpr int kTxtValueLimit = 256;

std::uint16_t be16(ByteView m, std::size_t o) { return static_cast<std::uint16_t>((m[o] << 8) | m[o + 1]); }
std::uint32_t be32(ByteView m, std::size_t o) {
    return (std::uint32_t(m[o]) << 24) | (std::uint32_t(m[o + 1]) << 16) | (std::uint32_t(m[o + 2]) << 8) |
           std::uint32_t(m[o + 3]);
}
void put16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

NameRead nameError(DnsError e) { return NameRead{{}, 0, e}; }

}  // namespace

std::string_view dnsErrorText(DnsError e) {
    switch (e) {
        case DnsError::Short:
            return "dns: 패킷이 짧음";
        case DnsError::Malformed:
            return "dns: 잘못된 형식";
        case DnsError::None:
            break;
    }
    return {};
}

Bytes buildQuery(std::uint16_t id, const std::vector<DnsQuestion>& qs, bool unicast) {
    Bytes b;
    b.reserve(kHeaderLen + qs.size() * 40);
    put16(b, id);
    put16(b, 0);
    put16(b, static_cast<std::uint16_t>(qs.size()));
    b.insert(b.end(), 6, 0);
    for (const auto& q : qs) {
        for (const auto& label : q.name) {
            if (label.empty()) continue;
            std::size_t n = label.size() < kMaxLabel ? label.size() : kMaxLabel;
            b.push_back(static_cast<std::uint8_t>(n));
            b.insert(b.end(), label.begin(), label.begin() + static_cast<std::ptrdiff_t>(n));
        }
        b.push_back(0);
        put16(b, q.qtype);
        b.push_back(unicast ? 0x80 : 0x00);
        b.push_back(0x01);
    }
    return b;
}

namespace {

// Reads a name, appending its labels to pool; on error the pool is left as it was.
struct NameEnd {
    std::size_t next = 0;
    DnsError err = DnsError::None;
};
NameEnd readNameInto(ByteView msg, std::size_t off, std::vector<std::string_view>& pool) {
    const std::size_t mark = pool.size();
    auto failed = [&](DnsError e) {
        pool.resize(mark);
        return NameEnd{0, e};
    };
    std::size_t pos = off;
    std::size_t afterPtr = 0;
    bool jumped = false;
    int ptrs = 0;
    std::size_t total = 0;
    while (pos < msg.size()) {
        std::uint8_t b = msg[pos];
        if (b == 0) return NameEnd{jumped ? afterPtr : pos + 1, DnsError::None};
        if (b <= kMaxLabel) {
            if (pos + 1 + b > msg.size()) return failed(DnsError::Short);
            total += std::size_t(b) + 1;
            if (total > kMaxNameLen || pool.size() - mark >= kMaxLabels) return failed(DnsError::Malformed);
            pool.emplace_back(reinterpret_cast<const char*>(msg.data() + pos + 1), b);
            pos += 1 + std::size_t(b);
            continue;
        }
        if (b >= 0xC0) {
            if (pos + 1 >= msg.size()) return failed(DnsError::Short);
            if (++ptrs > kMaxPointers) return failed(DnsError::Malformed);
            std::size_t target = be16(msg, pos) & 0x3FFF;
            if (target >= msg.size()) return failed(DnsError::Malformed);
            if (!jumped) {
                afterPtr = pos + 2;
                jumped = true;
            }
            pos = target;
            continue;
        }
        return failed(DnsError::Malformed);  // reserved label types 0x40..0xBF
    }
    return failed(DnsError::Short);
}

Slice sliceFrom(const std::vector<std::string_view>& pool, std::size_t mark) {
    return Slice{static_cast<std::uint32_t>(mark), static_cast<std::uint32_t>(pool.size() - mark)};
}

template <typename L>
std::string keyOf(const L& labels) {
    std::string k;
    std::size_t n = 0;
    for (const auto& l : labels) n += l.size() + 1;
    k.reserve(n);
    bool first = true;
    for (const auto& l : labels) {
        if (!first) k += '\0';
        first = false;
        for (char c : l) k += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return k;
}

template <typename L>
std::string displayOf(const L& labels) {
    std::string out;
    bool first = true;
    for (const auto& l : labels) {
        if (!first) out += '.';
        first = false;
        out += displayLabel(l);
    }
    return out;
}

template <typename L>
std::optional<std::map<std::string, std::string>> txtOf(const L& strs) {
    std::map<std::string, std::string> m;
    for (std::string_view sv : strs) {
        if (sv.empty()) continue;
        std::string_view key = sv, val;
        if (auto eq = sv.find('='); eq != std::string_view::npos) {
            key = sv.substr(0, eq);
            val = sv.substr(eq + 1);
        }
        std::string k = toLowerAscii(trimSpace(decodeText(key)));
        if (k.empty() || m.count(k)) continue;
        m.emplace(std::move(k), cleanText(decodeText(val), kTxtValueLimit));
    }
    if (m.empty()) return std::nullopt;
    return m;
}

}  // namespace

NameRead readName(ByteView msg, std::size_t off) {
    std::vector<std::string_view> pool;
    NameEnd e = readNameInto(msg, off, pool);
    if (e.err != DnsError::None) return nameError(e.err);
    NameRead r;
    r.labels = toLabels(pool);
    r.next = e.next;
    return r;
}

RRRead readRR(ByteView msg, std::size_t off, std::vector<std::string_view>& pool) {
    RRRead out;
    const std::size_t mark = pool.size();
    NameEnd n = readNameInto(msg, off, pool);
    if (n.err != DnsError::None) {
        out.err = n.err;
        return out;
    }
    auto skipped = [&] {
        pool.resize(mark);
        return out;
    };
    DnsRR rr;
    rr.name = sliceFrom(pool, mark);
    std::size_t p = n.next;
    if (p + 10 > msg.size()) {
        out.err = DnsError::Short;
        pool.resize(mark);
        return out;
    }
    rr.typ = be16(msg, p);
    rr.cls = be16(msg, p + 2) & 0x7FFF;
    rr.ttl = be32(msg, p + 4);
    std::size_t rdlen = be16(msg, p + 8);
    std::size_t start = p + 10, end = start + rdlen;
    if (end > msg.size()) {
        out.err = DnsError::Short;
        pool.resize(mark);
        return out;
    }
    out.next = end;
    ByteView upToEnd = msg.first(end);  // nothing after the record is reachable from its rdata
    switch (rr.typ) {
        case kTypeTXT: {
            std::size_t at = pool.size();
            std::size_t q = start;
            while (q < end) {
                std::size_t len = msg[q];
                if (q + 1 + len > end) break;
                pool.emplace_back(reinterpret_cast<const char*>(msg.data() + q + 1), len);
                q += 1 + len;
            }
            rr.txt = sliceFrom(pool, at);
            break;
        }
        case kTypeSRV: {
            if (rdlen <= 6) return skipped();
            rr.port = be16(msg, start + 4);
            std::size_t at = pool.size();
            if (readNameInto(upToEnd, start + 6, pool).err != DnsError::None) return skipped();
            rr.target = sliceFrom(pool, at);
            break;
        }
        case kTypeA:
            if (rdlen != 4) return skipped();
            rr.ip = be32(msg, start);
            break;
        case kTypePTR: {
            std::size_t at = pool.size();
            if (readNameInto(upToEnd, start, pool).err != DnsError::None) return skipped();
            rr.target = sliceFrom(pool, at);
            break;
        }
        default:
            return skipped();
    }
    out.rr = rr;
    return out;
}

DnsParse parseDNS(ByteView msg) {
    DnsParse out;
    if (msg.size() < kHeaderLen) {
        out.err = DnsError::Short;
        return out;
    }
    DnsMsg m;
    m.id = be16(msg, 0);
    m.flags = be16(msg, 2);
    std::size_t qd = be16(msg, 4), an = be16(msg, 6), ns = be16(msg, 8), ar = be16(msg, 10);
    std::size_t off = kHeaderLen;
    std::vector<std::string_view>& pool = m.pool;
    pool.reserve(64);
    for (std::size_t i = 0; i < qd; ++i) {
        NameEnd n = readNameInto(msg, off, pool);
        if (n.err != DnsError::None) {
            out.msg = std::move(m);
            out.err = n.err;
            return out;
        }
        pool.clear();  // question names are read past, not kept
        off = n.next + 4;
        if (off > msg.size()) {
            out.msg = std::move(m);
            out.err = DnsError::Short;
            return out;
        }
    }
    std::size_t total = an + ns + ar;
    m.rrs.reserve(total < 64 ? total : 64);
    for (std::size_t i = 0; i < total; ++i) {
        const std::size_t mark = pool.size();
        RRRead r = readRR(msg, off, pool);
        if (r.err != DnsError::None) {
            out.err = r.err;
            break;
        }
        off = r.next;
        bool authority = i >= an && i < an + ns;
        if (r.rr && !authority)
            m.rrs.push_back(*r.rr);
        else
            pool.resize(mark);
    }
    out.msg = std::move(m);
    return out;
}

std::optional<std::map<std::string, std::string>> parseTXT(LabelSpan strs) { return txtOf(strs); }
std::optional<std::map<std::string, std::string>> parseTXT(const std::vector<std::string>& strs) { return txtOf(strs); }

std::string nameKey(LabelSpan labels) { return keyOf(labels); }
std::string nameKey(const Labels& labels) { return keyOf(labels); }

Labels toLabels(LabelSpan labels) { return Labels(labels.begin(), labels.end()); }

std::string unescapeDNS(std::string_view text) {
    if (text.find('\\') == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        auto digit = [&](std::size_t k) { return k < text.size() && text[k] >= '0' && text[k] <= '9'; };
        if (digit(i + 1) && digit(i + 2) && digit(i + 3)) {
            int v = (text[i + 1] - '0') * 100 + (text[i + 2] - '0') * 10 + (text[i + 3] - '0');
            if (v <= 255) {
                out += static_cast<char>(v);
                i += 3;
                continue;
            }
        } else if (i + 1 < text.size() && (text[i + 1] == '.' || text[i + 1] == '\\')) {
            out += text[i + 1];
            ++i;
            continue;
        }
        out += '\\';  // anything else stays a literal backslash
    }
    return out;
}

std::string displayLabel(std::string_view label) { return cleanText(decodeText(unescapeDNS(label)), kLabelTextLimit); }

std::string displayName(LabelSpan labels) { return displayOf(labels); }
std::string displayName(const Labels& labels) { return displayOf(labels); }

}  // namespace vd::discovery
