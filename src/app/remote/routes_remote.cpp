// The remote folder's rows of the route table.

#include "discovery_cache.h"
#include "remote.h"
#include "server.h"

namespace vd::app {

void registerRemoteRoutes(Server& s) {
    if (!s.discoveryCache<DiscoveryCache>()) s.setDiscoveryCache(std::make_shared<DiscoveryCache>());
    auto& cache = *s.discoveryCache<DiscoveryCache>();
    cache.onChange([&s] { s.changes().ring("discovery"); });
    // While a screen follows: hosts that announce themselves or leave start a run.
    s.changes().addWatch("discovery", [&cache](Changes::Ring) -> std::shared_ptr<void> {
        return discovery::startAnnounceWatch([&cache](bool goodbye) { cache.announced(goodbye); });
    });
    s.changes().addWatch("connections", pollingWatch(kConnectionWatchEvery, connectionsSignature));
    s.addRoute("GET", "/api/network/devices", apiNetworkDevices);
    s.addRoute("POST", "/api/network/shares", apiRemoteShares);
    s.addRoute("POST", "/api/network/connect", apiConnect);
    s.addRoute("GET", "/api/network/connections", apiConnections);
    s.addRoute("POST", "/api/network/disconnect", apiDisconnect);
    s.addRoute("POST", "/api/network/reconnect", apiReconnect);
    s.addRoute("POST", "/api/network/forget", apiForget);
    s.addRoute("POST", "/api/network/speedtest", apiSpeedTest);
}

}  // namespace vd::app
