#pragma once
// Where this computer's LAN facts are read from.

#include <functional>
#include <vector>

#include "discovery.h"

namespace vd::app {

// An empty member is the real one (tests hand in their own networks and a Samba answer:
// they must not connect to the machine's own loopback).
struct LanSources {
    std::function<std::vector<discovery::LocalNet>()> localNets{};
    std::function<bool()> smbProbe{};  // whether Samba answers on port 445
};

}  // namespace vd::app
