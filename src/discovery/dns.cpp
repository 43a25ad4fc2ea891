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

NameRead readName(ByteView msg, std::size_t off) {
    NameRead r;
    std::size_t pos = off;
    std::size_t afterPtr = 0;
    bool jumped = false;
    int ptrs = 0;
    std::size_t total = 0;
    while (pos < msg.size()) {
        std::uint8_t b = msg[pos];
        if (b == 0) {
            r.next = jumped ? afterPtr : pos + 1;
            return r;
        }
        if (b <= kMaxLabel) {
            if (pos + 1 + b > msg.size()) return nameError(DnsError::Short);
            total += std::size_t(b) + 1;
            if (total > kMaxNameLen || r.labels.size() >= kMaxLabels) return nameError(DnsError::Malformed);
            r.labels.emplace_back(reinterpret_cast<const char*>(msg.data() + pos + 1), b);
            pos += 1 + std::size_t(b);
            continue;
        }
        if (b >= 0xC0) {
            if (pos + 1 >= msg.size()) return nameError(DnsError::Short);
            if (++ptrs > kMaxPointers) return nameError(DnsError::Malformed);
            std::size_t target = be16(msg, pos) & 0x3FFF;
            if (target >= msg.size()) return nameError(DnsError::Malformed);
            if (!jumped) {
                afterPtr = pos + 2;
                jumped = true;
            }
            pos = target;
            continue;
        }
        return nameError(DnsError::Malformed);  // reserved label types 0x40..0xBF
    }
    return nameError(DnsError::Short);
}

RRRead readRR(ByteView msg, std::size_t off) {
    RRRead out;
    NameRead n = readName(msg, off);
    if (n.err != DnsError::None) {
        out.err = n.err;
        return out;
    }
    std::size_t p = n.next;
    if (p + 10 > msg.size()) {
        out.err = DnsError::Short;
        return out;
    }
    std::uint16_t typ = be16(msg, p);
    std::uint16_t cls = be16(msg, p + 2) & 0x7FFF;
    std::uint32_t ttl = be32(msg, p + 4);
    std::size_t rdlen = be16(msg, p + 8);
    std::size_t start = p + 10, end = start + rdlen;
    if (end > msg.size()) {
        out.err = DnsError::Short;
        return out;
    }
    out.next = end;
    DnsRR rr;
    rr.typ = typ;
    rr.cls = cls;
    rr.ttl = ttl;
    ByteView upToEnd = msg.first(end);  // nothing after the record is reachable from its rdata
    switch (typ) {
        case kTypeTXT: {
            std::size_t q = start;
            while (q < end) {
                std::size_t len = msg[q];
                if (q + 1 + len > end) break;
                rr.txt.emplace_back(reinterpret_cast<const char*>(msg.data() + q + 1), len);
                q += 1 + len;
            }
            break;
        }
        case kTypeSRV: {
            if (rdlen <= 6) return out;
            rr.port = be16(msg, start + 4);
            NameRead t = readName(upToEnd, start + 6);
            if (t.err != DnsError::None) return out;
            rr.target = std::move(t.labels);
            break;
        }
        case kTypeA:
            if (rdlen != 4) return out;
            rr.ip = be32(msg, start);
            break;
        case kTypePTR: {
            NameRead t = readName(upToEnd, start);
            if (t.err != DnsError::None) return out;
            rr.target = std::move(t.labels);
            break;
        }
        default:
            return out;
    }
    rr.name = std::move(n.labels);
    out.rr = std::move(rr);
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
    for (std::size_t i = 0; i < qd; ++i) {
        NameRead n = readName(msg, off);
        if (n.err != DnsError::None) {
            out.msg = std::move(m);
            out.err = n.err;
            return out;
        }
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
        RRRead r = readRR(msg, off);
        if (r.err != DnsError::None) {
            out.err = r.err;
            break;
        }
        off = r.next;
        bool authority = i >= an && i < an + ns;
        if (r.rr && !authority) m.rrs.push_back(std::move(*r.rr));
    }
    out.msg = std::move(m);
    return out;
}

std::optional<std::map<std::string, std::string>> parseTXT(const std::vector<std::string>& strs) {
    std::map<std::string, std::string> m;
    for (const auto& s : strs) {
        if (s.empty()) continue;
        std::string_view sv = s, key = sv, val;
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

std::string nameKey(const Labels& labels) {
    std::string k;
    std::size_t n = 0;
    for (const auto& l : labels) n += l.size() + 1;
    k.reserve(n);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (i) k += '\0';
        for (char c : labels[i]) k += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return k;
}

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

std::string displayLabel(std::string_view label) {
    return cleanText(decodeText(unescapeDNS(label)), kLabelTextLimit);
}

std::string displayName(const Labels& labels) {
    std::string out;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (i) out += '.';
        out += displayLabel(labels[i]);
    }
    return out;
}

}  // namespace vd::discovery
