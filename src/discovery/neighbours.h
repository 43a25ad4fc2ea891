#pragma once
// The kernel's neighbour table: which addresses of the local networks have answered for
// their link-layer address, so that the port scan can try live hosts before silent ones.

#include <string_view>
#include <vector>

#include "netinfo.h"

namespace vd::discovery {

inline constexpr const char* kProcNetArp = "/proc/net/arp";

// The addresses of /proc/net/arp text whose entry is complete with a real hardware address,
// in the table's order. Incomplete entries (flags without 0x2) and zero addresses are left out.
std::vector<IPv4> parseNeighbours(std::string_view text);
// The same read from this network namespace's table; empty when it cannot be read.
std::vector<IPv4> readNeighbours();

}  // namespace vd::discovery
