// The remote folder's rows of the route table.

#include "discovery_cache.h"
#include "peer_answer.h"
#include "remote.h"
#include "server.h"

namespace vd::app {

void registerRemoteRoutes(Server& s) {
    if (!s.discoveryCache<DiscoveryCache>()) s.setDiscoveryCache(std::make_shared<DiscoveryCache>());
    s.addRoute("GET", "/api/network/devices", apiNetworkDevices);
    s.addRoute("POST", "/api/network/shares", apiRemoteShares);
    s.addRoute("POST", "/api/network/connect", apiConnect);
    s.addRoute("GET", "/api/network/connections", apiConnections);
    s.addRoute("POST", "/api/network/disconnect", apiDisconnect);
    s.addRoute("POST", "/api/network/reconnect", apiReconnect);
    s.addRoute("POST", "/api/network/forget", apiForget);
    s.addRoute("POST", "/api/network/speedtest", apiSpeedTest);
    s.addRoute("GET", "/api/network/findable", apiFindable);
    s.addRoute("POST", "/api/network/findable", apiSetFindable);
}

}  // namespace vd::app
