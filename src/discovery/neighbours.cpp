#include "neighbours.h"

#include <charconv>
#include <cstdio>
#include <string>

#include "text.h"

namespace vd::discovery {

namespace {

constexpr unsigned kArpComplete = 0x2;  // ATF_COM
constexpr std::size_t kMaxTableBytes = 8 << 20;

}  // namespace

std::vector<IPv4> parseNeighbours(std::string_view text) {
    std::vector<IPv4> out;
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        auto f = blankFields(line);
        if (f.size() < 4) continue;
        auto ip = parseIPv4OrMapped(f[0]);  // the heading line is not an address
        if (!ip) continue;
        std::string_view flags = f[2];
        if (flags.starts_with("0x") || flags.starts_with("0X")) flags.remove_prefix(2);
        unsigned v = 0;
        auto [p, ec] = std::from_chars(flags.data(), flags.data() + flags.size(), v, 16);
        if (ec != std::errc() || p != flags.data() + flags.size() || !(v & kArpComplete)) continue;
        if (f[3].find_first_not_of("0:") == std::string_view::npos) continue;
        out.push_back(*ip);
    }
    return out;
}

std::vector<IPv4> readNeighbours() {
    // Read in small pieces: the table is read many times a second during a scan.
    std::FILE* f = std::fopen(kProcNetArp, "re");
    if (!f) return {};
    std::string text;
    char buf[16384];
    std::size_t n = 0;
    while (text.size() < kMaxTableBytes && (n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
    return parseNeighbours(text);
}

}  // namespace vd::discovery
