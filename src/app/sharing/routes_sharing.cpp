// The sharing folder's rows of the route table.

#include "qr_code.h"
#include "server.h"
#include "sharing.h"

namespace vd::app {

void registerSharingRoutes(Server& s, AppServices& a) {
    s.changes().addWatch("shares", shareWatch());
    s.addRoute("GET", "/api/overview",
               [&a](Server& srv, const Request& r, Response& w) { apiOverview(srv, a.lan, r, w); });
    s.addRoute("POST", "/api/shares",
               [&a](Server& srv, const Request& r, Response& w) { apiSetupShare(srv, a.lan, r, w); });
    s.addRoute("POST", "/api/shares/remove", apiRemoveShare);
    s.addRoute("POST", "/api/shares/edit", apiEditShare);
    s.addRoute("GET", "/api/shares/clients",
               [&a](Server& srv, const Request& r, Response& w) { apiShareClients(srv, *a.discovery, a.lan, r, w); });
    s.addRoute("POST", "/api/account", apiAccount);
    s.addRoute("POST", "/api/shares/check", apiShareCheck);
    s.addRoute("POST", "/api/samba/password", apiSambaPassword);
    s.addRoute("POST", "/api/samba/start", apiSambaStart);
    s.addRoute("GET", "/api/qr", apiQr);
    s.addRoute("GET", "/api/fs/list", apiFsList);
    s.addRoute("POST", "/api/fs/pick", apiFsPick);
    s.addRoute("POST", "/api/fs/mkdir", apiFsMkdir);
}

}  // namespace vd::app
