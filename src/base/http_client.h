#pragma once
// The program's one HTTP client (over libcurl, set up once per process): one request, no
// redirect ever followed, a time limit on the whole exchange, at most a fixed number of body
// bytes kept, and an early end when a context ends. Each caller states its own limits.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "context.h"

namespace vd {

struct HttpRequest {
    std::string url;
    std::string protocols = "http,https";                   // the schemes allowed, comma-separated
    std::optional<std::string> postBody;                    // none: GET
    std::vector<std::string> headers;                       // "Name: value"; "Expect:" is always added
    std::string userAgent;                                  // empty: no User-Agent header
    std::chrono::milliseconds timeout{15000};               // the whole exchange
    std::optional<std::chrono::milliseconds> connectLimit;  // none: libcurl's own
    std::size_t maxBody = 65536;                            // the first maxBody bytes are kept and the transfer ends
    bool direct = false;                                    // true: no proxy, whatever the environment names
    bool freshConnection = false;                           // true: a new connection, closed afterwards
    bool checkTLS = true;                                   // false: any certificate (a device's own) is accepted
};

struct HttpResponse {
    long status = 0;                   // 0 when no answer came
    std::string body;                  // at most maxBody bytes
    bool bodyCut = false;              // the transfer ended at maxBody
    std::vector<std::string> headers;  // the last response's header lines, line ends removed
    std::string redirectURL;           // where a redirect answer points, made absolute
    // None when the exchange completed or ended at maxBody; else libcurl's reason.
    std::optional<std::string> error;
    bool stopped = false;  // the context ended first
    bool complete() const { return !error && !stopped; }
};

// One exchange. The response holds what came even when it is not complete (a time-out
// after the status line). With stop, the exchange ends early when stop ends.
HttpResponse httpExchange(const HttpRequest& rq, const Context* stop = nullptr);

// libcurl's process-wide setup, done at most once; httpExchange calls it itself. A program
// that starts threads which use libcurl by other means calls it before they start.
void httpGlobalInit();

}  // namespace vd
