#include "ip_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

#include "text.h"

namespace vd {

namespace {

constexpr std::uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

}  // namespace

std::optional<IPv4> parseIPv4(std::string_view text) {
    IPv4 out = 0;
    int parts = 0;
    std::size_t i = 0;
    while (parts < 4) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
        unsigned v = 0;
        std::size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            v = v * 10 + unsigned(text[i] - '0');
            if (v > 255 || i - start >= 3) return std::nullopt;
            ++i;
        }
        // A leading zero reads as octal in some parsers; refuse it like the strict ones do.
        if (i - start > 1 && text[start] == '0') return std::nullopt;
        out = (out << 8) | v;
        ++parts;
        if (parts < 4) {
            if (i >= text.size() || text[i] != '.') return std::nullopt;
            ++i;
        }
    }
    if (i != text.size()) return std::nullopt;
    return out;
}

std::optional<IPv4> parseIPv4OrMapped(std::string_view text) {
    constexpr std::string_view kMapped = "::ffff:";
    if (text.size() > kMapped.size() && toLowerAscii(text.substr(0, kMapped.size())) == kMapped)
        text.remove_prefix(kMapped.size());
    return parseIPv4(text);
}

std::optional<IPv6Bytes> parseIPv6(std::string_view text) {
    // inet_pton reads up to a NUL: "::" followed by a NUL and anything must not pass as "::".
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    std::string z(text);
    IPv6Bytes out{};
    if (::inet_pton(AF_INET6, z.c_str(), out.data()) != 1) return std::nullopt;
    return out;
}

bool isIPAddress(std::string_view text) { return parseIPv4(text) || parseIPv6(text); }

std::optional<IPv4> mappedIPv4(const IPv6Bytes& a) {
    if (std::memcmp(a.data(), kMappedPrefix, sizeof kMappedPrefix) != 0) return std::nullopt;
    return (IPv4(a[12]) << 24) | (IPv4(a[13]) << 16) | (IPv4(a[14]) << 8) | a[15];
}

std::string ipv4Text(IPv4 ip) {
    char b[16];
    std::snprintf(b, sizeof b, "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF);
    return b;
}

std::string ipv6Text(const IPv6Bytes& a) {
    char buf[INET6_ADDRSTRLEN] = {};
    return ::inet_ntop(AF_INET6, a.data(), buf, sizeof buf) ? buf : "";
}

std::string ipBytesText(const std::uint8_t* bytes, std::size_t n) {
    if (n == 4) return ipv4Text((IPv4(bytes[0]) << 24) | (IPv4(bytes[1]) << 16) | (IPv4(bytes[2]) << 8) | bytes[3]);
    if (n != 16) return "";
    IPv6Bytes a{};
    std::memcpy(a.data(), bytes, a.size());
    if (auto v4 = mappedIPv4(a)) return ipv4Text(*v4);
    return ipv6Text(a);
}

std::string socketAddressText(const sockaddr* sa) {
    char buf[INET6_ADDRSTRLEN] = {};
    if (sa == nullptr) return "";
    if (sa->sa_family == AF_INET)
        return ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, buf, sizeof buf) ? buf : "";
    if (sa->sa_family == AF_INET6)
        return ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, buf, sizeof buf) ? buf : "";
    return "";
}

bool ipLess(std::string_view a, std::string_view b) {
    auto x = parseIPv4OrMapped(a).value_or(0), y = parseIPv4OrMapped(b).value_or(0);
    if (x != y) return x < y;
    return a < b;
}

}  // namespace vd
