#pragma once
// Scanners: the ones SANE sees on this computer and the network scanners discovery found
// (scanners.cpp).

#include <string>
#include <string_view>
#include <vector>

#include "answers.h"
#include "discovery.h"
#include "discovery_cache.h"
#include "error.h"

namespace vd::app {

struct Scanner {
    std::string id;
    std::string name;
    std::string model;
    std::string source;  // "sane" or "network"
    std::string host;
    bool network = false;
    std::string adminUrl;
};

// The local scanners in `scanimage -L` output (network backends left out).
std::vector<Scanner> parseScanimageList(std::string_view out);
Result<std::vector<Scanner>> listLocalScanners();
std::vector<Scanner> networkScanners(const std::vector<discovery::Device>& devices);
void apiScanners(Server&, DiscoveryCache&, const Request&, Response&);

}  // namespace vd::app
