#pragma once
// The network computers: the shared discovery result as the computers screen wants it, and
// the warm-up run shortly after start so that the first screen finds it ready (computers.cpp).

#include <chrono>
#include <vector>

#include "answers.h"
#include "discovery.h"
#include "discovery_cache.h"
#include "lan.h"

namespace vd::app {

class Server;

// The computers the screen gets: this computer left out, "vandrel" turned into "computer",
// devices without any kind left out.
std::vector<discovery::Device> filterNetworkComputers(const std::vector<discovery::Device>& found);

void apiNetworkComputers(Server&, DiscoveryCache&, const LanSources&, const Request&, Response&);

// The warm-up discovery shortly after start, in the background; delay is a seam for tests.
inline constexpr std::chrono::milliseconds kWarmUpDelay{1500};
void startWarmUpDiscovery(Server& s, DiscoveryCache& cache, std::chrono::milliseconds delay = kWarmUpDelay);

}  // namespace vd::app
