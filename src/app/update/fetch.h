#pragma once
// The small HTTPS exchanges of the update check (the check service, the manifest): one
// request, a time limit on the whole exchange, no redirects followed, and at most a fixed
// number of body bytes kept.

#include <chrono>
#include <string>
#include <vector>

#include "error.h"

namespace vd::app {

struct FetchAnswer {
    long status = 0;
    std::string body;  // at most maxBody bytes; the rest was never read
};

struct FetchRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    std::string body;
    std::chrono::milliseconds limit{15000};
    std::size_t maxBody = 65536;
};

// An error only when the request could not be made or failed in transport.
Result<FetchAnswer> fetch(const FetchRequest& rq);
// True when the address parses as an absolute URL with a host.
bool requestBuildable(const std::string& url);
void curlGlobalInit();

}  // namespace vd::app
