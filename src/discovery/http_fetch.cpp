#include "http_fetch.h"

#include "http_client.h"

namespace vd::discovery {

namespace {

std::chrono::milliseconds millis(Clock::duration d) {
    return std::max(std::chrono::milliseconds(1), std::chrono::ceil<std::chrono::milliseconds>(d));
}

}  // namespace

std::optional<HttpAnswer> httpFetch(const Context& ctx, const HttpRequest& req) {
    vd::HttpRequest rq;
    rq.url = req.url;
    rq.protocols = "http";
    rq.postBody = req.postBody;
    rq.headers = req.headers;
    rq.userAgent = req.userAgent;
    rq.timeout = millis(req.timeout);
    rq.connectLimit = millis(req.connectLimit);
    rq.maxBody = req.maxBody;
    rq.direct = true;
    rq.freshConnection = true;
    auto r = httpExchange(rq, &ctx);
    if (!r.complete()) return std::nullopt;
    return HttpAnswer{r.status, std::move(r.body)};
}

}  // namespace vd::discovery
