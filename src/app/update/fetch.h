#pragma once
// The small HTTPS exchanges of the update check (the check service, the manifest), over the
// program's one HTTP client: one request, a time limit on the whole exchange, no redirects
// followed, and at most a fixed number of body bytes kept.

#include <string>

#include "error.h"
#include "http_client.h"

namespace vd::app {

// True when the address parses as an absolute URL with a host.
bool requestBuildable(const std::string& url);
// An error only when the address is not buildable or the exchange failed in transport; an
// answer cut at maxBody is an answer.
Result<HttpResponse> fetch(const HttpRequest& rq);

}  // namespace vd::app
