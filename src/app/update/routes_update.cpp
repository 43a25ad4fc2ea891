// The update folder's rows of the route table and its task at start.

#include <thread>

#include "server.h"
#include "services.h"
#include "update.h"

namespace vd::app {

void registerUpdateRoutes(Server& s, AppServices& a, std::shared_ptr<Updater> u) {
    if (!u) u = std::make_shared<Updater>(*a.env, updateSettingsFrom(*a.env), a.config);
    s.addRoute("GET", "/api/update", [u](Server& srv, const Request& r, Response& w) { apiUpdate(srv, *u, r, w); });
    s.addRoute("POST", "/api/update/install",
               [u](Server& srv, const Request& r, Response& w) { apiUpdateInstall(srv, u, r, w); });
    s.addRoute("POST", "/api/update/seen",
               [u](Server& srv, const Request& r, Response& w) { apiUpdateSeen(srv, *u, r, w); });
    s.addRoute("POST", "/api/update/page",
               [u](Server& srv, const Request& r, Response& w) { apiUpdatePage(srv, *u, r, w); });
    a.atStart.push_back([u](Server&) { std::thread([u] { checkUpdate(*u); }).detach(); });
}

}  // namespace vd::app
