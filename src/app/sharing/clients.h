#pragma once
// The computers connected to this computer's shares, named after the shared discovery
// result (clients_linux.cpp).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "answers.h"
#include "discovery.h"
#include "discovery_cache.h"
#include "error.h"
#include "lan.h"

namespace vd::app {

struct SMBClient {
    std::string ip;
    std::string name;
    std::string os;
    bool operator==(const SMBClient&) const = default;
};

void apiShareClients(Server&, DiscoveryCache&, const LanSources&, const Request&, Response&);
Result<std::vector<SMBClient>> smbClients(DiscoveryCache& cache, const LanSources& lan = {});
std::vector<std::string> listSMBClientAddrs();
// Whether any other computer is connected to this computer's file sharing right now.
bool connectedClients(const LanSources& lan = {});
std::vector<std::string> parseProcNetSMB(std::string_view table);
std::string normalizeClientIP(std::string_view addr, const std::vector<std::string>& own);

// The client list from its inputs; needDiscovery says whether a background run should
// learn names (a client without a known device, or no device list at all).
struct ClientList {
    std::vector<SMBClient> clients;
    bool needDiscovery = false;
};
ClientList buildClientList(const std::vector<std::string>& remote, const std::vector<std::string>& own,
                           const std::optional<std::vector<discovery::Device>>& known);

}  // namespace vd::app
