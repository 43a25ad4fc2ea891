// The remote folder's rows of the route table.

#include "remote.h"
#include "server.h"
#include "services.h"

namespace vd::app {

void registerRemoteRoutes(Server& s, AppServices& a) {
    s.addRoute("GET", "/api/network/devices",
               [&a](Server& srv, const Request& r, Response& w) { apiNetworkDevices(srv, *a.discovery, r, w); });
    s.addRoute("POST", "/api/network/shares", apiRemoteShares);
    s.addRoute("POST", "/api/network/connect", apiConnect);
    s.addRoute("GET", "/api/network/connections", apiConnections);
    s.addRoute("POST", "/api/network/disconnect", apiDisconnect);
    s.addRoute("POST", "/api/network/reconnect", apiReconnect);
    s.addRoute("POST", "/api/network/forget", apiForget);
    s.addRoute("POST", "/api/network/speedtest", apiSpeedTest);
}

}  // namespace vd::app
