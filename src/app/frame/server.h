#pragma once
// frame/ is the ground of the program: the server, answers, sessions, settings, log, desktop
// and tray, standing on base/ only and including nothing from lan/, a feature or main/.
//
// The one server record of the process: the route table, the sessions, the port, the quit
// signal and the window count (what the features share is in lan/services.h). Handlers are
// plain functions over Request and Response, so tests call them (or serve()) without any
// socket; the HTTP transport over Boost.Beast is transport.h/.cpp.

#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "answers.h"
#include "changes.h"
#include "context.h"
#include "environment.h"
#include "error.h"
#include "product.h"  // kAppID, kVersion, kProductName, kProductSite (generated)
#include "sessions.h"
#include "static_files.h"

namespace vd::app {

inline constexpr std::chrono::seconds kHeaderReadLimit{30};
inline constexpr std::chrono::seconds kIdleLimit{120};
inline constexpr std::chrono::seconds kShutdownLimit{3};
inline constexpr std::string_view kTokenHeader = "X-CSRF-Token";

// One row of the route table. pattern is an exact path, or ends in "/" to take everything
// under it ("/" alone is the catch-all of GET).
// Who may call a route beyond the checks every request passes. OwnPage: only the program's
// own page, a request carrying a known session cookie (SameSite=Strict, so never sent by
// another site's page) and, where the browser says where it comes from, coming from the
// program's own origin. For the GETs that act: a window's alive stream, the event stream.
enum class RouteAccess { Anyone, OwnPage };

struct Route {
    std::string method;  // "GET", "POST", ...
    std::string pattern;
    Handler handler;
    bool changesState = false;  // true for every route that is not GET
    RouteAccess access = RouteAccess::Anyone;
};

// How often an open window's stream says it is alive, and how long the program waits after
// the last window before it ends (tests shorten both).
struct ServerTimings {
    std::chrono::milliseconds alivePing{20000};
    std::chrono::milliseconds quitDelay{300};
};

class Server {
public:
    explicit Server(int port = 0, ServerTimings timings = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Adds a route; changesState is taken from the method (anything but GET changes state).
    // A pattern registered twice for the same method is a programming error and throws.
    void addRoute(std::string_view method, std::string_view pattern, Handler h,
                  RouteAccess access = RouteAccess::Anyone);
    const std::vector<Route>& routes() const { return routes_; }

    // The entry of every request: the local-client check, the security headers, the token
    // on change requests to "/api/", then routing (HEAD answered by GET routes, "GET /" as
    // the catch-all, 405 with Allow). Callable without HTTP.
    void serve(const Request& r, Response& w);

    SessionStore& sessions() { return sessions_; }
    int port() const { return port_; }
    void setPort(int port) { port_ = port; }

    // Closes the quit signal, once; later calls do nothing.
    void shutdown();
    bool quitting() const { return quit_->stopped(); }
    // Ends when shutdown() is called: poll quit()->fd() beside a socket to wake at once.
    const ContextPtr& quit() const { return quit_; }

    // The open management windows: a stream enters when it starts and leaves when it ends;
    // the leave that brings the count back to 0 logs the line and calls shutdown().
    void aliveEnter();
    void aliveLeave();
    int aliveCount() const;
    const ServerTimings& timings() const { return timings_; }

    // The topics the open screens follow (GET /api/events).
    Changes& changes() { return changes_; }

    // The embedded web files and the stamped index page (made once).
    void serveStatic(const Request& r, Response& w);
    const std::string& indexHTML();

private:
    void route(const Request& r, Response& w);

    std::vector<Route> routes_;
    SessionStore sessions_;
    int port_ = 0;
    ServerTimings timings_;
    ContextPtr quit_;
    std::once_flag quitOnce_;
    // Its watches are stopped first when the server goes.
    Changes changes_;
    mutable std::mutex aliveMu_;
    int aliveN_ = 0;
    std::once_flag indexOnce_;
    std::string index_;
    FileTags fileTags_;
};

// True when the Host header names this computer: "127.0.0.1", "localhost" or "::1", any
// case, with or without a port and brackets.
bool hostAllowed(std::string_view host);
// True when the peer address is a loopback address (127.0.0.0/8 or ::1, also IPv4-mapped).
bool isLoopback(std::string_view peerIP);
// True when the request's Sec-Fetch-Site and Origin, where the browser sent them, say it
// comes from the page the Host header names (a typed address counts: "none").
bool fromOwnOrigin(const Request& r);

// The product web site in the active language: base "/" path "?from=vandrel".
std::string productSiteLink();

}  // namespace vd::app
