#include "fetch.h"

#include <curl/curl.h>

#include <boost/url/parse.hpp>
#include <mutex>

namespace vd::app {

void curlGlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool requestBuildable(const std::string& url) {
    auto u = boost::urls::parse_absolute_uri(url);
    return u && u->has_authority() && !u->host().empty();
}

namespace {

struct Sink {
    std::string body;
    std::size_t max = 0;
    bool full = false;
};

size_t onBody(char* data, size_t size, size_t n, void* user) {
    auto* s = static_cast<Sink*>(user);
    size_t len = size * n;
    size_t room = s->max - s->body.size();
    if (len >= room) {
        // Enough has been read: what is past the cap is never looked at.
        s->body.append(data, room);
        s->full = true;
        return 0;
    }
    s->body.append(data, len);
    return len;
}

}  // namespace

Result<FetchAnswer> fetch(const FetchRequest& rq) {
    if (!requestBuildable(rq.url)) return fail(Error::plain("잘못된 주소: " + rq.url));
    curlGlobalInit();
    CURL* h = curl_easy_init();
    if (h == nullptr) return fail(Error::plain("curl_easy_init failed"));
    curl_slist* hdrs = nullptr;
    for (const auto& line : rq.headers) hdrs = curl_slist_append(hdrs, line.c_str());
    hdrs = curl_slist_append(hdrs, "Expect:");
    char errbuf[CURL_ERROR_SIZE] = {0};
    Sink sink;
    sink.max = rq.maxBody;
    curl_easy_setopt(h, CURLOPT_URL, rq.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, hdrs);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(rq.limit.count()));
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    if (rq.method == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, rq.body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(rq.body.size()));
    }
    CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    std::string why = errbuf[0] != 0 ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    curl_slist_free_all(hdrs);
    curl_easy_cleanup(h);
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && sink.full)) return fail(Error::plain(why));
    return FetchAnswer{status, std::move(sink.body)};
}

}  // namespace vd::app
