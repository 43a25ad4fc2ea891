#include "qr_code.h"

#include <qrencode.h>

#include <memory>

namespace vd::app {

namespace {

constexpr std::string_view kScheme = "smb://";
constexpr int kQuiet = 4;  // the margin readers need, in modules
constexpr std::string_view kSvgType = "image/svg+xml";

bool drawable(std::string_view text) {
    if (text.size() <= kScheme.size() || text.size() > kQrMaxText) return false;
    if (text.substr(0, kScheme.size()) != kScheme) return false;
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

struct QrFree {
    void operator()(QRcode* q) const { QRcode_free(q); }
};

}  // namespace

Result<std::string> qrSvg(std::string_view text) {
    if (!drawable(text)) return std::unexpected(Error::msg("QR 코드로 만들 수 없는 주소입니다."));
    // Level M: a screen photographed at an angle loses a few modules, rarely more.
    std::string s(text);
    std::unique_ptr<QRcode, QrFree> q(QRcode_encodeString8bit(s.c_str(), 0, QR_ECLEVEL_M));
    if (!q) return std::unexpected(Error::msg("QR 코드를 만들지 못했습니다."));
    const int n = q->width;
    const int side = n + 2 * kQuiet;
    std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + std::to_string(side) + ' ' +
                      std::to_string(side) + "\" shape-rendering=\"crispEdges\"><rect width=\"" + std::to_string(side) +
                      "\" height=\"" + std::to_string(side) + "\" fill=\"#fff\"/><path d=\"";
    // One run of dark modules per rectangle: a few hundred bytes for a share address.
    for (int y = 0; y < n; ++y) {
        const unsigned char* row = q->data + static_cast<std::size_t>(y) * static_cast<std::size_t>(n);
        for (int x = 0; x < n;) {
            if (!(row[x] & 1)) {
                ++x;
                continue;
            }
            int end = x;
            while (end < n && (row[end] & 1)) ++end;
            out += 'M' + std::to_string(x + kQuiet) + ' ' + std::to_string(y + kQuiet) + 'h' + std::to_string(end - x) +
                   "v1h-" + std::to_string(end - x) + 'z';
            x = end;
        }
    }
    out += "\" fill=\"#000\"/></svg>";
    return out;
}

void apiQr(Server&, const Request& r, Response& w) {
    auto svg = qrSvg(r.query("text"));
    if (!svg) {
        writeErr(w, 400, friendlyError(svg.error()));
        return;
    }
    w.status = 200;
    w.set("Content-Type", std::string(kSvgType));
    w.set("Cache-Control", "no-store");
    w.set("X-Content-Type-Options", "nosniff");
    w.body = std::move(*svg);
}

}  // namespace vd::app
