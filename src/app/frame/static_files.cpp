// The embedded web files: the stamped index page and every other file with its content
// type, an entity tag, conditional and single-range requests.

#include <openssl/evp.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "embedded.h"
#include "i18n.h"
#include "server.h"
#include "static_files.h"
#include "text.h"

namespace vd::app {

using i18n::T;

namespace {

constexpr std::string_view kWebRoot = "web";
constexpr std::string_view kTitle = "반드렐 — Vandrel - 폴더 공유 도우미";
constexpr std::string_view kNoScript = "이 화면을 사용하려면 JavaScript가 필요합니다.";
constexpr std::string_view kLoading = "불러오는 중...";

std::string sha1Hex(std::string_view a, std::string_view b = {}) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr);
    EVP_DigestUpdate(ctx, a.data(), a.size());
    EVP_DigestUpdate(ctx, b.data(), b.size());
    EVP_DigestFinal_ex(ctx, md, &len);
    EVP_MD_CTX_free(ctx);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        out += hex[md[i] >> 4];
        out += hex[md[i] & 15];
    }
    return out;
}

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
    if (from.empty()) return;
    std::string out;
    std::size_t pos = 0;
    for (;;) {
        auto hit = s.find(from, pos);
        if (hit == std::string::npos) break;
        out.append(s, pos, hit - pos);
        out += to;
        pos = hit + from.size();
    }
    out.append(s, pos, std::string::npos);
    s = std::move(out);
}

std::string contentTypeFor(std::string_view path, std::string_view data) {
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {".html", "text/html; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".txt", "text/plain; charset=utf-8"},
        {".pdf", "application/pdf"},
    };
    auto slash = path.rfind('/');
    auto dot = path.rfind('.');
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
        std::string ext = toLowerAscii(path.substr(dot));
        for (const auto& [e, t] : kTypes) {
            if (e == ext) return std::string(t);
        }
    }
    // No known extension: judge by the first bytes.
    std::string_view head = data.substr(0, 512);
    if (head.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
    if (head.starts_with("GIF8")) return "image/gif";
    if (head.starts_with("\xff\xd8\xff")) return "image/jpeg";
    if (head.starts_with("%PDF-")) return "application/pdf";
    std::string lower = toLowerAscii(trimSpace(head));
    if (lower.starts_with("<!doctype html") || lower.starts_with("<html")) return "text/html; charset=utf-8";
    if (lower.starts_with("<svg") || lower.starts_with("<?xml")) return "text/xml; charset=utf-8";
    for (unsigned char c : head) {
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') return "application/octet-stream";
    }
    return "text/plain; charset=utf-8";
}

bool etagListHas(std::string_view list, std::string_view tag) {
    for (auto part : split(list, ',')) {
        part = trimSpace(part);
        if (part == "*") return true;
        if (part.starts_with("W/")) part.remove_prefix(2);
        if (part == tag) return true;
    }
    return false;
}

struct ByteRange {
    std::size_t start = 0, length = 0;
};

// One range of "bytes=a-b", "bytes=a-" or "bytes=-n" within size (an end beyond the file
// means its end); Bad when it cannot be satisfied. Several ranges, or a reversed one, answer
// the whole file (allowed, and simpler for this tiny tree).
enum class RangeKind { None, One, Bad };
RangeKind parseRange(std::string_view spec, std::size_t size, ByteRange& out) {
    spec = trimSpace(spec);
    if (!spec.starts_with("bytes=")) return RangeKind::None;
    spec.remove_prefix(6);
    if (spec.find(',') != std::string_view::npos) return RangeKind::None;
    spec = trimSpace(spec);
    auto dash = spec.find('-');
    if (dash == std::string_view::npos) return RangeKind::Bad;
    // Any number of digits: a value beyond 64 bits is simply beyond the file.
    auto num = [](std::string_view s, std::size_t& v) {
        if (s.empty()) return false;
        v = 0;
        constexpr std::size_t kMax = static_cast<std::size_t>(-1);
        for (char c : s) {
            if (c < '0' || c > '9') return false;
            auto d = static_cast<std::size_t>(c - '0');
            v = v > (kMax - d) / 10 ? kMax : v * 10 + d;
        }
        return true;
    };
    std::string_view a = trimSpace(spec.substr(0, dash)), b = trimSpace(spec.substr(dash + 1));
    std::size_t first = 0, last = 0;
    if (a.empty()) {
        if (!num(b, last) || last == 0 || size == 0) return RangeKind::Bad;
        if (last > size) last = size;
        out = {size - last, last};
        return RangeKind::One;
    }
    if (!num(a, first) || first >= size) return RangeKind::Bad;
    if (b.empty()) {
        last = size - 1;
    } else {
        if (!num(b, last)) return RangeKind::Bad;
        // A reversed range is not a range at all: the whole file is answered.
        if (last < first) return RangeKind::None;
        if (last >= size) last = size - 1;
    }
    out = {first, last - first + 1};
    return RangeKind::One;
}

void serveFile(const Request& r, Response& w, const std::string& path, std::string_view data, FileTags& tags) {
    const std::string tag = tags.of(path, data);
    w.set("Content-Type", contentTypeFor(path, data));
    w.set("ETag", tag);
    w.set("Accept-Ranges", "bytes");
    if (auto inm = r.header("if-none-match"); inm && etagListHas(*inm, tag)) {
        w.status = 304;
        w.headers.erase(std::remove_if(w.headers.begin(), w.headers.end(),
                                       [](const auto& h) { return toLowerAscii(h.first) == "content-type"; }),
                        w.headers.end());
        return;
    }
    if (auto im = r.header("if-match"); im && !etagListHas(*im, tag)) {
        w.status = 412;
        w.body.clear();
        return;
    }
    auto range = r.header("range");
    if (range) {
        // A range is honoured only while the client's copy still matches.
        if (auto ir = r.header("if-range"); ir && trimSpace(*ir) != tag) range.reset();
    }
    ByteRange br;
    switch (range ? parseRange(*range, data.size(), br) : RangeKind::None) {
        case RangeKind::None:
            w.status = 200;
            w.body.assign(data);
            return;
        case RangeKind::Bad:
            w.status = 416;
            w.set("Content-Range", "bytes */" + std::to_string(data.size()));
            w.set("Content-Type", "text/plain; charset=utf-8");
            w.body = "invalid range\n";
            return;
        case RangeKind::One:
            w.status = 206;
            w.set("Content-Range", "bytes " + std::to_string(br.start) + "-" +
                                       std::to_string(br.start + br.length - 1) + "/" + std::to_string(data.size()));
            w.body.assign(data.substr(br.start, br.length));
            return;
    }
}

}  // namespace

std::string stampIndex(std::string_view html, std::string_view appJS, std::string_view appCSS, std::string_view lang) {
    std::string stamp = sha1Hex(appJS, appCSS).substr(0, 10);
    std::string page(html);
    replaceAll(page, "/js/app.js", "/js/app.js?v=" + stamp);
    replaceAll(page, "/css/app.css", "/css/app.css?v=" + stamp);
    replaceAll(page, "/img/favicon.ico", "/img/favicon.ico?v=" + std::string(kVersion));
    replaceAll(page, "/img/icon-180.png", "/img/icon-180.png?v=" + std::string(kVersion));
    if (auto at = page.find("lang=\"ko\""); at != std::string::npos)
        page.replace(at, 9, "lang=\"" + std::string(lang) + "\"");
    replaceAll(page, kTitle, T(kTitle));
    replaceAll(page, kNoScript, T(kNoScript));
    replaceAll(page, kLoading, T(kLoading));
    return page;
}

std::string FileTags::of(const std::string& path, std::string_view data) {
    std::lock_guard lock(mu_);
    auto& tag = tags_[path];
    if (tag.empty()) tag = "\"" + sha1Hex(data).substr(0, 16) + "\"";
    return tag;
}

const std::string& Server::indexHTML() {
    std::call_once(indexOnce_, [this] {
        auto file = [](std::string_view p) { return embeddedFile(p).value_or(std::string_view{}); };
        index_ = stampIndex(file("web/index.html"), file("web/js/app.js"), file("web/css/app.css"), i18n::Lang());
    });
    return index_;
}

void Server::serveStatic(const Request& r, Response& w) {
    w.set("Cache-Control", "no-cache");
    if (r.path == "/" || r.path == "/index.html") {
        w.status = 200;
        w.set("Content-Type", "text/html; charset=utf-8");
        w.body = indexHTML();
        return;
    }
    std::string path = r.path == "/favicon.ico" ? "/img/favicon.ico" : r.path;
    bool clean = path.starts_with('/') && path.find('\0') == std::string::npos;
    for (auto seg : split(std::string_view(path).substr(1), '/')) {
        if (seg.empty() || seg == "." || seg == "..") clean = false;
    }
    std::string full = std::string(kWebRoot) + path;
    auto data = clean ? embeddedFile(full) : std::nullopt;
    if (!data) {
        w.status = 404;
        w.set("Content-Type", "text/plain; charset=utf-8");
        w.body = T("페이지를 찾을 수 없습니다.") + "\n";
        return;
    }
    serveFile(r, w, full, *data, fileTags_);
}

}  // namespace vd::app
