#pragma once
// A small defensive DNS codec for service discovery: questions out; A, PTR, TXT and SRV in.
// Every read is bounded by the message, names by 255 bytes, 127 labels and 32 pointers.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mcast.h"

namespace vd::discovery {

using Labels = std::vector<std::string>;  // raw label bytes, no dots, no escapes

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

struct DnsRR {
    Labels name;
    std::uint16_t typ = 0;
    std::uint16_t cls = 0;  // cache-flush bit cleared
    std::uint32_t ttl = 0;
    Labels target;  // PTR target or SRV host
    std::uint16_t port = 0;
    std::vector<std::string> txt;
    std::optional<IPv4> ip;  // A record
};

struct DnsMsg {
    std::uint16_t id = 0;
    std::uint16_t flags = 0;
    std::vector<DnsRR> rrs;  // answers and additional records, in order
    bool isResponse() const { return (flags & 0x8000) != 0; }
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

struct RRRead {
    std::optional<DnsRR> rr;  // none without an error: skipped
    std::size_t next = 0;
    DnsError err = DnsError::None;
};
RRRead readRR(ByteView msg, std::size_t off);

// TXT strings to attributes: keys lower-cased, first occurrence wins; nullopt when empty.
std::optional<std::map<std::string, std::string>> parseTXT(const std::vector<std::string>& strs);

// Comparison key: labels joined by a zero byte, ASCII lower-cased.
std::string nameKey(const Labels& labels);
std::string displayLabel(std::string_view label);
std::string displayName(const Labels& labels);
std::string unescapeDNS(std::string_view text);

}  // namespace vd::discovery
