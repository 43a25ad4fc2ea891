// The inventory folder's rows of the route table, and the scan cache they share.

#include <memory>

#include "actions.h"
#include "api_things.h"
#include "inventory.h"
#include "scan.h"
#include "server.h"
#include "things_cache.h"

namespace vd::app {

void registerInventoryRoutes(Server& s, AppServices& a) {
    // The inventory's own cache, over the shared discovery; it lives as long as the routes.
    // A finished scan rings "things", so the open screen draws the final list at once.
    auto things = std::make_shared<ThingsCache>(realSources(*a.discovery), ThingsCache::Now{},
                                                [&s] { s.changes().ring("things"); });
    s.addRoute("GET", "/api/things", [things, d = a.discovery](Server& srv, const Request& r, Response& w) {
        apiThings(srv, *things, &*d, r, w);
    });
    s.addRoute("POST", "/api/things/open", apiThingOpen);
    s.addRoute("POST", "/api/things/ping", apiThingPing);
    s.addRoute("POST", "/api/things/wake", apiThingWake);
    s.addRoute("POST", "/api/things/name", apiThingName);
}

}  // namespace vd::app
