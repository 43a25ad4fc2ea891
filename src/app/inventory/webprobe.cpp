// Device web pages: one fetch of an admin page (title, server text, page redirect), and
// following page redirects on the same host. Pages come from devices we do not control: the
// body is capped, patterns are RE2 (linear time) and every text that leaves here is valid
// UTF-8.

#include <iconv.h>

#include <re2/re2.h>
#include <boost/url.hpp>
#include <chrono>
#include <cstring>
#include <vector>

#include "http_client.h"
#include "server.h"
#include "text.h"
#include "unicode.h"
#include "webprobe.h"

namespace vd::app {

namespace {

constexpr const char* kUserAgent = "Mozilla/5.0 (X11; Linux x86_64) " VD_PRODUCT_AGENT;
constexpr const char* kLegacyKoreanCharset = "CP949";

// Server and WWW-Authenticate of the answer's header lines; the first of repeated ones counts.
std::pair<std::string, std::string> serverAndAuth(const std::vector<std::string>& headers) {
    std::string server, auth;
    for (const auto& line : headers) {
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = toLowerAscii(trimSpace(std::string_view(line).substr(0, colon)));
        std::string value(trimSpace(std::string_view(line).substr(colon + 1)));
        if (name == "server" && server.empty()) server = value;
        if (name == "www-authenticate" && auth.empty()) auth = value;
    }
    return {server, auth};
}

bool isRedirect(long code) { return code == 301 || code == 302 || code == 303 || code == 307 || code == 308; }

// Boost.URL 1.81 ends an IPv4 host early and reads the rest as the path
// ("http://192.168.0.1.evil.example/"); after an authority the path must begin with "/".
bool soundPath(const boost::urls::url_view_base& u) {
    auto p = u.encoded_path();
    return !u.has_authority() || p.empty() || p.front() == '/';
}

std::string hostOf(const std::string& url) {
    auto u = boost::urls::parse_uri(url);
    if (!u || !soundPath(*u)) return "";
    return toLowerAscii(std::string(u->encoded_host()));
}

// Replaces invalid UTF-8 by U+FFFD and drops control characters, so the text is safe in JSON.
std::string safeText(std::string_view s) {
    std::string out;
    for (std::size_t i = 0, len = 0; i < s.size(); i += len) {
        auto cp = decodeUTF8(s, i, len);
        if (!cp) {
            out += "\xEF\xBF\xBD";
            continue;
        }
        bool control = *cp < 0x20 || *cp == 0x7f || (*cp >= 0x80 && *cp < 0xa0);
        if (!control) out.append(s.substr(i, len));
    }
    return out;
}

std::optional<std::string> fromLegacyKorean(std::string_view in) {
    iconv_t cd = ::iconv_open("UTF-8", kLegacyKoreanCharset);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out(in.size() * 2 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    size_t rc = ::iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    ::iconv_close(cd);
    if (rc == static_cast<size_t>(-1)) return std::nullopt;
    out.resize(out.size() - dstLeft);
    return out;
}

// White space for collapsing titles: ASCII space characters and the Unicode spaces a page
// writes with references (no-break, ideographic, the typographic ones).
std::size_t spaceAt(std::string_view s, std::size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') return 1;
    if (s.substr(i, 2) == "\xC2\xA0" || s.substr(i, 2) == "\xC2\x85") return 2;
    if (s.substr(i, 3) == "\xE3\x80\x80" || s.substr(i, 3) == "\xE2\x80\xA8" || s.substr(i, 3) == "\xE2\x80\xA9" ||
        s.substr(i, 3) == "\xE2\x80\xAF" || s.substr(i, 3) == "\xE2\x81\x9F" || s.substr(i, 3) == "\xE1\x9A\x80")
        return 3;
    if (s.size() >= i + 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        static_cast<unsigned char>(s[i + 2]) >= 0x80 && static_cast<unsigned char>(s[i + 2]) <= 0x8A)
        return 3;
    return 0;
}

std::string collapseSpace(std::string_view s) {
    std::string out;
    bool pending = false;
    for (std::size_t i = 0; i < s.size();) {
        if (std::size_t n = spaceAt(s, i)) {
            pending = true;
            i += n;
            continue;
        }
        if (pending && !out.empty()) out += ' ';
        pending = false;
        out += s[i++];
    }
    return out;
}

// Page patterns run over bytes: a page that is neither UTF-8 nor EUC-KR still has its tags.
RE2::Options byteOptions() {
    RE2::Options o;
    o.set_encoding(RE2::Options::EncodingLatin1);
    o.set_log_errors(false);
    return o;
}

std::string firstCodePoints(const std::string& s, std::size_t limit) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xc0) != 0x80) {
            if (count == limit) return s.substr(0, i);
            ++count;
        }
    }
    return s;
}

}  // namespace

std::string decodeBody(std::string_view bytes) {
    // A cut at the size limit may split the last character; that alone is no reason to
    // read a UTF-8 page as a legacy one.
    std::string_view whole = bytes.substr(0, bytes.size() - unfinishedUTF8Tail(bytes));
    if (validUTF8(whole)) return std::string(whole);
    if (auto k = fromLegacyKorean(bytes)) return *k;
    if (auto k = fromLegacyKorean(whole)) return *k;
    return std::string(bytes);
}

std::string decodeEntities(std::string_view s) {
    static const std::pair<std::string_view, char32_t> kNamed[] = {
        {"amp", '&'},      {"lt", '<'},        {"gt", '>'},        {"quot", '"'},     {"apos", '\''},
        {"nbsp", 0xa0},    {"copy", 0xa9},     {"reg", 0xae},      {"trade", 0x2122}, {"middot", 0xb7},
        {"ndash", 0x2013}, {"mdash", 0x2014},  {"hellip", 0x2026}, {"laquo", 0xab},   {"raquo", 0xbb},
        {"lsquo", 0x2018}, {"rsquo", 0x2019},  {"ldquo", 0x201c},  {"rdquo", 0x201d}, {"bull", 0x2022},
        {"deg", 0xb0},     {"times", 0xd7},    {"divide", 0xf7},   {"euro", 0x20ac},  {"yen", 0xa5},
        {"pound", 0xa3},   {"cent", 0xa2},     {"sect", 0xa7},     {"para", 0xb6},    {"ensp", 0x2002},
        {"emsp", 0x2003},  {"thinsp", 0x2009}, {"shy", 0xad},      {"iexcl", 0xa1},   {"iquest", 0xbf},
    };
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] != '&') {
            out += s[i++];
            continue;
        }
        std::size_t semi = s.find(';', i + 1);
        bool done = false;
        if (i + 1 < s.size() && s[i + 1] == '#') {
            std::size_t j = i + 2;
            bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
            if (hex) ++j;
            std::size_t start = j;
            std::uint32_t cp = 0;
            while (j < s.size() && (hex ? std::isxdigit(static_cast<unsigned char>(s[j]))
                                        : std::isdigit(static_cast<unsigned char>(s[j])))) {
                int d = std::isdigit(static_cast<unsigned char>(s[j])) ? s[j] - '0' : (std::tolower(s[j]) - 'a' + 10);
                if (cp < 0x110000) cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
                ++j;
            }
            if (j > start) {
                if (j < s.size() && s[j] == ';') ++j;
                if (cp == 0 || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) cp = 0xfffd;
                appendUTF8(out, cp);
                i = j;
                done = true;
            }
        } else if (semi != std::string_view::npos && semi - i <= 10) {
            std::string_view name = s.substr(i + 1, semi - i - 1);
            for (const auto& [n, cp] : kNamed) {
                if (n == name) {
                    appendUTF8(out, cp);
                    i = semi + 1;
                    done = true;
                    break;
                }
            }
        }
        if (!done) out += s[i++];
    }
    return out;
}

std::string pageTitle(std::string_view body) {
    static const RE2 re(R"re((?is)<title[^>]*>(.*?)</title>)re", byteOptions());
    std::string raw;
    if (!RE2::PartialMatch(body, re, &raw)) return "";
    std::string t = collapseSpace(decodeEntities(raw));
    return firstCodePoints(stripInvisible(safeText(t)), kTitleLimit);
}

std::string serverText(std::string_view serverHeader, std::string_view wwwAuthenticate) {
    static const RE2 realm(R"re((?i)realm="([^"]*)")re");
    std::string s(serverHeader);
    std::string r;
    if (!wwwAuthenticate.empty() && RE2::PartialMatch(wwwAuthenticate, realm, &r)) s += " " + r;
    return stripInvisible(safeText(trimSpace(s)));
}

WebPage readPage(std::string_view bytes, std::string server) {
    static const RE2 meta(
        R"re((?is)<meta[^>]+http-equiv=["']?refresh["']?[^>]*content=["']?\d*\s*;\s*url=([^"'>\s]+))re", byteOptions());
    static const RE2 script(
        R"re((?is)(?:window\.|document\.|top\.)?location(?:\.href)?\s*=\s*["']([^"']+)["']|location\.replace\(\s*["']([^"']+)["'])re",
        byteOptions());
    WebPage p;
    p.server = std::move(server);
    std::string body = decodeBody(bytes);
    p.title = pageTitle(body);
    if (p.title.empty()) {
        std::string g1, g2;
        if (RE2::PartialMatch(body, meta, &g1)) {
            p.redirect = g1;
        } else if (RE2::PartialMatch(body, script, &g1, &g2)) {
            p.redirect = g1.empty() ? g2 : g1;
        }
        p.redirect = decodeEntities(p.redirect);
    }
    return p;
}

WebPage webPage(const std::string& url) {
    auto deadline = std::chrono::steady_clock::now() + kWebPageLimit;
    std::string current = url;
    for (int hop = 0;; ++hop) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return {};
        HttpRequest rq;
        rq.url = current;
        rq.protocols = "http,https";
        rq.userAgent = kUserAgent;
        rq.direct = true;
        rq.freshConnection = true;
        rq.checkTLS = false;  // a device's own certificate
        rq.timeout = left;
        rq.maxBody = kWebBodyLimit;
        HttpResponse r = httpExchange(rq);
        // No answer at all is a failure; a body cut short (by our limit or the time-out) is
        // read as far as it came.
        if (r.status == 0) return {};
        // An HTTP redirect is followed twice at most, and only on the device itself: a page
        // that sends us elsewhere is not the device's page.
        const std::string& next = r.redirectURL;
        if (isRedirect(r.status) && !next.empty() && hop < kWebRedirects && hostOf(next) == hostOf(current) &&
            !hostOf(next).empty()) {
            current = next;
            continue;
        }
        auto [server, auth] = serverAndAuth(r.headers);
        return readPage(r.body, serverText(server, auth));
    }
}

std::string sameHostTarget(const std::string& base, const std::string& target) {
    auto b = boost::urls::parse_uri(base);
    auto r = boost::urls::parse_uri_reference(target);
    if (!b || !r || !soundPath(*b) || !soundPath(*r)) return "";
    boost::urls::url dest;
    if (!boost::urls::resolve(*b, *r, dest) || !soundPath(dest)) return "";
    auto port = [](const boost::urls::url_view_base& u) -> int {
        if (u.has_port()) return u.port_number();
        std::string sc = toLowerAscii(std::string(u.scheme()));
        return sc == "https" ? 443 : sc == "http" ? 80 : -1;
    };
    std::string sc = toLowerAscii(std::string(dest.scheme()));
    if (sc != "http" && sc != "https") return "";
    if (toLowerAscii(std::string(dest.encoded_host())) != toLowerAscii(std::string(b->encoded_host()))) return "";
    if (port(dest) != port(*b)) return "";
    return std::string(dest.buffer());
}

std::pair<std::string, std::string> webInfo(const std::string& url) {
    std::string current = url;
    std::string server;
    WebPage p;
    for (int n = 0; n < kWebInfoFetches; ++n) {
        p = webPage(current);
        if (server.empty() && !p.server.empty()) server = p.server;
        if (!p.title.empty() || p.redirect.empty()) return {p.title, server};
        std::string next = sameHostTarget(current, p.redirect);
        if (next.empty()) return {p.title, server};
        current = next;
    }
    return {"", server};
}

}  // namespace vd::app
