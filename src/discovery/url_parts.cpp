/*
 * Splits a URL with libcurl's parser and copies the parts out before the handle is freed; a URL
 * that libcurl rejects gives nullopt.
 */
#include "url_parts.h"

#include <curl/curl.h>

#include "text.h"

namespace vd::discovery {

std::optional<UrlParts> parseURL(std::string_view url) {
    CURLU* h = curl_url();
    if (!h) return std::nullopt;
    std::optional<UrlParts> out;
    if (curl_url_set(h, CURLUPART_URL, std::string(url).c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        out.emplace();
        auto part = [&](CURLUPart which) -> std::optional<std::string> {
            char* v = nullptr;
            // With flags 0 libcurl fills in no default port, so port stays nullopt unless written
            // and urlPort chooses one.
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
