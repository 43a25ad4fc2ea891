#pragma once
// Device pages fetched during a run (WS-Discovery metadata, UPnP descriptions): one request
// on a fresh connection, no proxy, no compression, no redirects, a body cap, a time limit,
// and an early end when the run's context ends.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context.h"

namespace vd::discovery {

struct HttpAnswer {
    long status = 0;
    std::string body;
};

struct HttpRequest {
    std::string url;
    std::optional<std::string> postBody;  // none: GET
    std::vector<std::string> headers;     // "Name: value"
    std::string userAgent;
    Clock::duration timeout{};
    Clock::duration connectLimit{};
    std::size_t maxBody = 0;  // the first maxBody bytes are kept and the transfer ends
};

// nullopt on any transport error, a time-out, or when ctx ends first.
std::optional<HttpAnswer> httpFetch(const Context& ctx, const HttpRequest& req);

}  // namespace vd::discovery
