// The diagnose folder's rows of the route table.

#include "diagnose.h"
#include "server.h"

namespace vd::app {

void registerDiagnoseRoutes(Server& s, AppServices& a) {
    DiagnoseSources real;  // this computer's own files, Samba and networks
    real.user = a.env->user;
    s.addRoute("GET", "/api/diagnose",
               [real](Server& srv, const Request& r, Response& w) { apiDiagnose(srv, real, r, w); });
    s.addRoute("GET", "/api/diagnose/guestmap",
               [real](Server& srv, const Request& r, Response& w) { apiGuestMap(srv, real, r, w); });
    // A fix may change the shares: the share list is read again on its next use.
    s.addRoute("POST", "/api/diagnose/fix", [&a, real](Server& srv, const Request& r, Response& w) {
        if (a.sharesChanged) a.sharesChanged();
        apiDiagnoseFix(srv, real, r, w);
    });
}

}  // namespace vd::app
