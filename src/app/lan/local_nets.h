#pragma once
// The local networks and the addresses at which other computers reach this one, with
// friendly interface labels.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "discovery.h"
#include "lan_sources.h"

namespace vd::app {

struct LanAddress {
    std::string ip;
    std::string interface;  // the friendly label
    bool isVirtual = false;
    bool operator==(const LanAddress&) const = default;
};

std::vector<discovery::LocalNet> localNets(const LanSources& src = {});

// Private addresses only, the likeliest first; empty when there is none (sent as null).
std::vector<LanAddress> lanAddresses(const LanSources& src = {});
std::vector<LanAddress> lanAddressesOf(std::vector<discovery::LocalNet> nets);
// lanAddresses() as a JSON array of {ip, interface, virtual}; null when there is none.
nlohmann::json lanAddressesJSON(const LanSources& src = {});
bool isVirtualIface(std::string_view name);
int netPriority(const discovery::LocalNet& n);
std::string interfaceLabel(std::string_view name);

}  // namespace vd::app
