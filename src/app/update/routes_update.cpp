// The update folder's rows of the route table and its task at start.

#include <thread>

#include "server.h"
#include "update.h"

namespace vd::app {

void registerUpdateRoutes(Server& s) {
    s.addRoute("GET", "/api/update", apiUpdate);
    s.addRoute("POST", "/api/update/install", apiUpdateInstall);
    s.addRoute("POST", "/api/update/seen", apiUpdateSeen);
    s.addRoute("POST", "/api/update/page", apiUpdatePage);
}

void startUpdateCheck(Server&) {
    std::thread([] { checkUpdate(); }).detach();
}

}  // namespace vd::app
