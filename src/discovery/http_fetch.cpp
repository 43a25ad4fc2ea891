#include "http_fetch.h"

#include <curl/curl.h>

#include <mutex>

#include "text.h"

namespace vd::discovery {

namespace {

struct BodySink {
    std::string data;
    std::size_t max = 0;
    bool full = false;
};

std::size_t onBody(char* p, std::size_t size, std::size_t n, void* ud) {
    auto* s = static_cast<BodySink*>(ud);
    std::size_t len = size * n, room = s->max - s->data.size();
    if (len > room) {
        // Enough read: keep what fits and end the transfer.
        s->data.append(p, room);
        s->full = true;
        return 0;
    }
    s->data.append(p, len);
    return len;
}

long millis(Clock::duration d) {
    return std::max<long>(1, static_cast<long>(std::chrono::ceil<std::chrono::milliseconds>(d).count()));
}

}  // namespace

std::optional<HttpAnswer> httpFetch(const Context& ctx, const HttpRequest& req) {
    static std::once_flag curlInit;
    std::call_once(curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* h = curl_easy_init();
    CURLM* m = curl_multi_init();
    curl_slist* hdrs = curl_slist_append(nullptr, "Expect:");
    for (const auto& line : req.headers) hdrs = hdrs ? curl_slist_append(hdrs, line.c_str()) : nullptr;
    std::optional<HttpAnswer> out;
    if (h && m && hdrs) {
        BodySink sink;
        sink.max = req.maxBody;
        curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
        if (req.postBody) {
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.postBody->data());
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(req.postBody->size()));
        }
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, hdrs);
        curl_easy_setopt(h, CURLOPT_USERAGENT, req.userAgent.c_str());
        curl_easy_setopt(h, CURLOPT_PROXY, "");
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, millis(req.connectLimit));
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, millis(req.timeout));
        curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
        curl_multi_add_handle(m, h);
        int running = 1;
        bool cancelled = false;
        while (running) {
            if (curl_multi_perform(m, &running) != CURLM_OK) break;
            if (!running) break;
            curl_waitfd w{ctx.fd(), CURL_WAIT_POLLIN, 0};
            curl_multi_poll(m, &w, 1, 200, nullptr);
            if (w.revents != 0) {
                cancelled = true;
                break;
            }
        }
        std::optional<CURLcode> res;
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(m, &left))
            if (msg->msg == CURLMSG_DONE) res = msg->data.result;
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        curl_multi_remove_handle(m, h);
        if (!cancelled && res && (*res == CURLE_OK || (*res == CURLE_WRITE_ERROR && sink.full)))
            out = HttpAnswer{status, std::move(sink.data)};
    }
    if (h) curl_easy_cleanup(h);
    if (m) curl_multi_cleanup(m);
    curl_slist_free_all(hdrs);
    return out;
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
