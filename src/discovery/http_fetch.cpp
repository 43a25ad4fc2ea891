#include "http_fetch.h"

#include <curl/curl.h>

#include "http_client.h"
#include "text.h"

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

std::optional<UrlParts> parseURL(std::string_view url) {
    CURLU* h = curl_url();
    if (!h) return std::nullopt;
    std::optional<UrlParts> out;
    if (curl_url_set(h, CURLUPART_URL, std::string(url).c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        out.emplace();
        auto part = [&](CURLUPart which) -> std::optional<std::string> {
            char* v = nullptr;
            if (curl_url_get(h, which, &v, 0) != CURLUE_OK || !v) return std::nullopt;
            std::string s(v);
            curl_free(v);
            return s;
        };
        out->scheme = toLowerAscii(part(CURLUPART_SCHEME).value_or(""));
        out->host = part(CURLUPART_HOST).value_or("");
        out->port = part(CURLUPART_PORT);
    }
    curl_url_cleanup(h);
    return out;
}

}  // namespace vd::discovery
