#pragma once
// What this computer knows of the addresses around it: the default gateway, the neighbour
// table's MAC addresses, membership of the local networks, and the resolver's reverse names
// (neighbour_tables.cpp).

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "discovery.h"

namespace vd::app {

inline constexpr std::chrono::seconds kIpCmdLimit{5};
inline constexpr std::chrono::seconds kArpCmdLimit{10};
inline constexpr const char* kNeighbourTable = "/proc/net/arp";

std::string defaultGateway();
std::string parseDefaultGateway(std::string_view ipRouteOutput);
std::map<std::string, std::string> arpTable();
std::map<std::string, std::string> parseNeighbourTable(std::string_view procNetArp);
std::map<std::string, std::string> parseArpOutput(std::string_view arpAn);
std::string normMAC(std::string_view text);
bool isPrivateMAC(std::string_view mac);
bool inLocalNets(std::string_view ip, const std::vector<discovery::LocalNet>& nets);
// Reverse name of an address within the time-out, with the home-network suffixes dropped;
// "" when none or when the name is itself an address.
std::string reverseName(const std::string& ip, std::chrono::milliseconds limit);
std::string cleanReverseName(std::string name);

}  // namespace vd::app
