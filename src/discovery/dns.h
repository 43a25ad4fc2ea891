#pragma once
// A small defensive DNS codec for service discovery: questions out; A, PTR, TXT and SRV in.
// Every read is bounded by the message, names by 255 bytes, 127 labels and 32 pointers.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mcast.h"

namespace vd::discovery {

using Labels = std::vector<std::string>;  // raw label bytes, no dots, no escapes
// Labels or TXT strings of a parsed message: views into the packet it was read from.
using LabelSpan = std::span<const std::string_view>;

enum class DnsError { None, Short, Malformed };
// "dns: 패킷이 짧음" / "dns: 잘못된 형식"; empty for None.
std::string_view dnsErrorText(DnsError e);

inline constexpr std::uint16_t kTypeA = 1;
inline constexpr std::uint16_t kTypePTR = 12;
inline constexpr std::uint16_t kTypeTXT = 16;
inline constexpr std::uint16_t kTypeSRV = 33;

struct DnsQuestion {
    Labels name;
    std::uint16_t qtype = 0;
};

// A run of entries in DnsMsg::pool.
struct Slice {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

struct DnsRR {
    Slice name;
    std::uint16_t typ = 0;
    std::uint16_t cls = 0;  // cache-flush bit cleared
    std::uint32_t ttl = 0;
    Slice target;  // PTR target or SRV host
    std::uint16_t port = 0;
    Slice txt;               // TXT character strings, in order
    std::optional<IPv4> ip;  // A record
};

// A parsed message. Its labels and TXT strings are views into the packet, which must
// outlive it; reading them takes no allocation per label.
struct DnsMsg {
    std::uint16_t id = 0;
    std::uint16_t flags = 0;
    std::vector<DnsRR> rrs;  // answers and additional records, in order
    std::vector<std::string_view> pool;
    bool isResponse() const { return (flags & 0x8000) != 0; }
    LabelSpan at(Slice s) const { return LabelSpan(pool.data() + s.first, s.count); }
};

Bytes buildQuery(std::uint16_t id, const std::vector<DnsQuestion>& qs, bool unicast);

struct NameRead {
    Labels labels;
    std::size_t next = 0;  // offset after the name (after the first pointer when one was followed)
    DnsError err = DnsError::None;
};
NameRead readName(ByteView msg, std::size_t off);

struct DnsParse {
    std::optional<DnsMsg> msg;  // may come with an error: the records read before the fault
    DnsError err = DnsError::None;
};
DnsParse parseDNS(ByteView msg);
DnsParse parseDNS(Bytes&&) = delete;  // the message would view a packet already gone

struct RRRead {
    std::optional<DnsRR> rr;  // none without an error: skipped
    std::size_t next = 0;
    DnsError err = DnsError::None;
};
// Labels and TXT strings of the record are appended to pool.
RRRead readRR(ByteView msg, std::size_t off, std::vector<std::string_view>& pool);

// TXT strings to attributes: keys lower-cased, first occurrence wins; nullopt when empty.
std::optional<std::map<std::string, std::string>> parseTXT(LabelSpan strs);
std::optional<std::map<std::string, std::string>> parseTXT(const std::vector<std::string>& strs);

// Comparison key: labels joined by a zero byte, ASCII lower-cased.
std::string nameKey(LabelSpan labels);
std::string nameKey(const Labels& labels);
std::string displayLabel(std::string_view label);
std::string displayName(LabelSpan labels);
std::string displayName(const Labels& labels);
Labels toLabels(LabelSpan labels);
std::string unescapeDNS(std::string_view text);

}  // namespace vd::discovery
