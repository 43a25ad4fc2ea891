#pragma once
// IP addresses as text and as numbers: strict parsing (the forms every resolver and browser
// read alike), formatting, and the order lists of addresses are shown in.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sockaddr;

namespace vd {

// An IPv4 address as a host-order number (a.b.c.d = a<<24 | b<<16 | c<<8 | d).
using IPv4 = std::uint32_t;
// An IPv6 address's 16 bytes in network order.
using IPv6Bytes = std::array<std::uint8_t, 16>;

// Dotted decimal only: four parts of 0..255, no leading zeros, nothing before or after
// (an embedded NUL included).
std::optional<IPv4> parseIPv4(std::string_view text);
// As parseIPv4, also written as an IPv4-mapped IPv6 address "::ffff:a.b.c.d" (either case).
std::optional<IPv4> parseIPv4OrMapped(std::string_view text);
// Any IPv6 text form (no brackets, no zone); nullopt for everything else, IPv4 included.
std::optional<IPv6Bytes> parseIPv6(std::string_view text);
// IPv4 (parseIPv4) or IPv6 (parseIPv6) text.
bool isIPAddress(std::string_view text);
// The IPv4 address an IPv4-mapped IPv6 address (::ffff:a.b.c.d) holds; nullopt for others.
std::optional<IPv4> mappedIPv4(const IPv6Bytes& a);

std::string ipv4Text(IPv4 ip);
// The usual short form ("fe80::1", "::ffff:1.2.3.4").
std::string ipv6Text(const IPv6Bytes& a);
// 4 or 16 address bytes in network order as text, an IPv4-mapped IPv6 address as the IPv4
// address it holds; "" for any other length.
std::string ipBytesText(const std::uint8_t* bytes, std::size_t n);
// The address of an AF_INET or AF_INET6 socket address, as the system writes it (a mapped
// IPv6 address stays in IPv6 form); "" for other families.
std::string socketAddressText(const sockaddr* sa);

// Numeric order of IPv4 texts (parseIPv4OrMapped); a text that is not IPv4 counts as 0, and
// equal numbers fall back to byte-wise text order. A strict weak order for any texts.
bool ipLess(std::string_view a, std::string_view b);

}  // namespace vd
