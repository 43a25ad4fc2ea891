#include "http_client.h"

#include <curl/curl.h>

#include <mutex>
#include <string_view>

namespace vd {

namespace {

struct Sink {
    HttpResponse* out = nullptr;
    std::size_t max = 0;
};

std::size_t onBody(char* p, std::size_t size, std::size_t n, void* ud) {
    auto* s = static_cast<Sink*>(ud);
    std::string& body = s->out->body;
    std::size_t len = size * n, room = s->max - body.size();
    if (len > room) {
        // Enough read: keep what fits and end the transfer.
        body.append(p, room);
        s->out->bodyCut = true;
        return 0;
    }
    body.append(p, len);
    return len;
}

std::size_t onHeader(char* p, std::size_t size, std::size_t n, void* ud) {
    auto* s = static_cast<Sink*>(ud);
    std::string_view line(p, size * n);
    // A new status line (after an interim answer) starts the response afresh.
    if (line.starts_with("HTTP/")) {
        s->out->headers.clear();
        s->out->body.clear();
        s->out->bodyCut = false;
        return size * n;
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (!line.empty()) s->out->headers.emplace_back(line);
    return size * n;
}

// Runs the transfer on a multi handle, watching stop's descriptor between steps.
std::optional<CURLcode> performStoppable(CURL* h, const Context& stop, bool& stopped) {
    CURLM* m = curl_multi_init();
    if (m == nullptr) return std::nullopt;
    curl_multi_add_handle(m, h);
    int running = 1;
    while (running) {
        if (curl_multi_perform(m, &running) != CURLM_OK) break;
        if (!running) break;
        curl_waitfd w{stop.fd(), CURL_WAIT_POLLIN, 0};
        curl_multi_poll(m, &w, 1, 200, nullptr);
        if (w.revents != 0) {
            stopped = true;
            break;
        }
    }
    std::optional<CURLcode> res;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(m, &left))
        if (msg->msg == CURLMSG_DONE) res = msg->data.result;
    curl_multi_remove_handle(m, h);
    curl_multi_cleanup(m);
    return res;
}

}  // namespace

void httpGlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpResponse httpExchange(const HttpRequest& rq, const Context* stop) {
    httpGlobalInit();
    HttpResponse out;
    CURL* h = curl_easy_init();
    if (h == nullptr) {
        out.error = "curl_easy_init failed";
        return out;
    }
    curl_slist* hdrs = nullptr;
    bool listed = true;
    for (const auto& line : rq.headers) {
        curl_slist* more = curl_slist_append(hdrs, line.c_str());
        if (more == nullptr) listed = false;
        hdrs = more != nullptr ? more : hdrs;
    }
    if (curl_slist* more = curl_slist_append(hdrs, "Expect:"))
        hdrs = more;
    else
        listed = false;
    if (!listed) {
        curl_slist_free_all(hdrs);
        curl_easy_cleanup(h);
        out.error = "out of memory";
        return out;
    }
    char errbuf[CURL_ERROR_SIZE] = {0};
    Sink sink{&out, rq.maxBody};
    curl_easy_setopt(h, CURLOPT_URL, rq.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, rq.protocols.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, hdrs);
    if (!rq.userAgent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, rq.userAgent.c_str());
    if (rq.postBody) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, rq.postBody->data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(rq.postBody->size()));
    }
    if (rq.direct) curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    if (rq.connectLimit) curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(rq.connectLimit->count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(rq.timeout.count()));
    if (rq.freshConnection) {
        curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    }
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    if (!rq.checkTLS) {
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &sink);

    std::optional<CURLcode> rc;
    if (stop != nullptr)
        rc = performStoppable(h, *stop, out.stopped);
    else
        rc = curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &out.status);
    char* loc = nullptr;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &loc);
    if (loc != nullptr) out.redirectURL = loc;
    if (!out.stopped) {
        if (!rc)
            out.error = "the transfer did not finish";
        else if (*rc != CURLE_OK && !(*rc == CURLE_WRITE_ERROR && out.bodyCut))
            out.error = errbuf[0] != 0 ? std::string(errbuf) : std::string(curl_easy_strerror(*rc));
    }
    curl_slist_free_all(hdrs);
    curl_easy_cleanup(h);
    return out;
}

}  // namespace vd
