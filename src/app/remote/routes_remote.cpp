// The remote folder's rows of the route table.

#include "discovery_cache.h"
#include "remote.h"
#include "server.h"

namespace vd::app {

void registerRemoteRoutes(Server& s) {
    if (!s.discoveryCache<DiscoveryCache>()) s.setDiscoveryCache(std::make_shared<DiscoveryCache>());
    s.addRoute("GET", "/api/network/devices", apiNetworkDevices);
}

}  // namespace vd::app
