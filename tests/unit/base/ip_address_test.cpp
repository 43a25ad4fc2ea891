#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "ip_address.h"

using namespace vd;

TEST(IPAddress, ParseIPv4AndMapped) {
    struct Case {
        std::string_view text;
        std::optional<IPv4> strict, orMapped;
    };
    const Case cases[] = {
        {"1.2.3.4", 0x01020304, 0x01020304},
        {"0.0.0.0", 0, 0},
        {"255.255.255.255", 0xFFFFFFFF, 0xFFFFFFFF},
        {"::ffff:1.2.3.4", std::nullopt, 0x01020304},
        {"::FFFF:10.0.0.1", std::nullopt, 0x0A000001},
        {"::ffff:", std::nullopt, std::nullopt},
        {"::1.2.3.4", std::nullopt, std::nullopt},
        {"1.2.3", std::nullopt, std::nullopt},
        {"1.2.3.4.5", std::nullopt, std::nullopt},
        {"256.1.1.1", std::nullopt, std::nullopt},
        {"1.2.3.4 ", std::nullopt, std::nullopt},
        {" 1.2.3.4", std::nullopt, std::nullopt},
        {"01.2.3.4", std::nullopt, std::nullopt},  // a leading zero reads as octal elsewhere
        {"1.2.3.0004", std::nullopt, std::nullopt},
        {"1..3.4", std::nullopt, std::nullopt},
        {"a.b.c.d", std::nullopt, std::nullopt},
        {"+1.2.3.4", std::nullopt, std::nullopt},
        {std::string_view("1.2.3.4\0x", 9), std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseIPv4(c.text), c.strict) << c.text;
        EXPECT_EQ(parseIPv4OrMapped(c.text), c.orMapped) << c.text;
    }
}

TEST(IPAddress, ParseIPv6AndMappedBytes) {
    struct Case {
        std::string_view text;
        bool v6;
        std::optional<IPv4> mapped;
        bool any;
    };
    const Case cases[] = {
        {"::1", true, std::nullopt, true},
        {"fe80::1", true, std::nullopt, true},
        {"::ffff:1.2.3.4", true, 0x01020304, true},
        {"0:0:0:0:0:ffff:102:304", true, 0x01020304, true},
        {"::", true, std::nullopt, true},
        {std::string_view("::\0junk", 7), false, std::nullopt, false},  // inet_pton would stop at the NUL
        {"[::1]", false, std::nullopt, false},
        {"fe80::1%eth0", false, std::nullopt, false},
        {"1.2.3.4", false, std::nullopt, true},
        {"1:2:3:4:5:6:7:8:9", false, std::nullopt, false},
        {"host.example", false, std::nullopt, false},
        {"", false, std::nullopt, false},
    };
    for (const auto& c : cases) {
        auto a = parseIPv6(c.text);
        EXPECT_EQ(a.has_value(), c.v6) << c.text;
        if (a) {
            EXPECT_EQ(mappedIPv4(*a), c.mapped) << c.text;
        }
        EXPECT_EQ(isIPAddress(c.text), c.any) << c.text;
    }
}

TEST(IPAddress, Text) {
    EXPECT_EQ(ipv4Text(0xC0A80114), "192.168.1.20");
    EXPECT_EQ(ipv4Text(0), "0.0.0.0");
    EXPECT_EQ(ipv6Text(*parseIPv6("FE80:0:0::1")), "fe80::1");
    EXPECT_EQ(ipv6Text(*parseIPv6("::ffff:1.2.3.4")), "::ffff:1.2.3.4");

    const std::uint8_t four[] = {10, 0, 0, 7};
    EXPECT_EQ(ipBytesText(four, 4), "10.0.0.7");
    auto mapped = *parseIPv6("::ffff:10.0.0.7");
    EXPECT_EQ(ipBytesText(mapped.data(), 16), "10.0.0.7");  // judged as the IPv4 it holds
    auto local = *parseIPv6("fe80::2");
    EXPECT_EQ(ipBytesText(local.data(), 16), "fe80::2");
    EXPECT_EQ(ipBytesText(four, 3), "");

    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(0x7F000001);
    EXPECT_EQ(socketAddressText(reinterpret_cast<const sockaddr*>(&v4)), "127.0.0.1");
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    std::copy(mapped.begin(), mapped.end(), v6.sin6_addr.s6_addr);
    EXPECT_EQ(socketAddressText(reinterpret_cast<const sockaddr*>(&v6)), "::ffff:10.0.0.7");  // as the system writes it
    sockaddr other{};
    other.sa_family = AF_UNIX;
    EXPECT_EQ(socketAddressText(&other), "");
    EXPECT_EQ(socketAddressText(nullptr), "");
}

TEST(IPAddress, OrderIsNumericThenText) {
    struct Case {
        std::string_view a, b;
        bool less;
    };
    const Case cases[] = {
        {"10.0.0.9", "10.0.0.10", true},
        {"10.0.0.10", "10.0.0.9", false},
        {"9.9.9.9", "10.0.0.1", true},
        {"10.0.0.1", "10.0.0.1", false},
        {"::ffff:10.0.0.2", "10.0.0.10", true},  // the mapped form counts as its IPv4 address
        {"abc", "abd", true},                    // neither is IPv4: text order
        {"fe80::1", "0.0.0.1", true},            // not IPv4 counts as 0
        {"0.0.0.0", "abc", true},                // equal numbers: text order
    };
    for (const auto& c : cases) EXPECT_EQ(ipLess(c.a, c.b), c.less) << c.a << " < " << c.b;

    // A strict weak order over mixed texts: sorting is deterministic and every pair agrees.
    std::vector<std::string> v = {"10.0.0.10", "fe80::1", "9.0.0.1", "2001::1", "10.0.0.9", "host", "::ffff:9.0.0.2"};
    std::sort(v.begin(), v.end(), [](const std::string& a, const std::string& b) { return ipLess(a, b); });
    EXPECT_EQ(v, (std::vector<std::string>{"2001::1", "fe80::1", "host", "9.0.0.1", "::ffff:9.0.0.2", "10.0.0.9",
                                           "10.0.0.10"}));
    for (const auto& x : v)
        for (const auto& y : v) EXPECT_FALSE(ipLess(x, y) && ipLess(y, x)) << x << " " << y;
}
