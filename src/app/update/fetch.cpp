#include "fetch.h"

#include <boost/url/parse.hpp>

namespace vd::app {

bool requestBuildable(const std::string& url) {
    auto u = boost::urls::parse_absolute_uri(url);
    return u && u->has_authority() && !u->host().empty();
}

Result<HttpResponse> fetch(const HttpRequest& rq) {
    if (!requestBuildable(rq.url)) return fail(Error::plain("잘못된 주소: " + rq.url));
    HttpResponse r = httpExchange(rq);
    if (!r.complete()) return fail(Error::plain(r.error.value_or("stopped")));
    return r;
}

}  // namespace vd::app
