#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "i18n.h"
#include "qr_code.h"
#include "server.h"

using namespace vd::app;

namespace {

// The picture read back into its grid of modules (true = dark), quiet zone included.
std::vector<std::vector<bool>> grid(const std::string& svg) {
    std::smatch m;
    EXPECT_TRUE(std::regex_search(svg, m, std::regex("viewBox=\"0 0 (\\d+) (\\d+)\"")));
    const int side = std::stoi(m[1]);
    std::vector<std::vector<bool>> g(static_cast<std::size_t>(side), std::vector<bool>(static_cast<std::size_t>(side)));
    const std::regex run("M(\\d+) (\\d+)h(\\d+)v1h-(\\d+)z");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), run); it != std::sregex_iterator(); ++it) {
        const int x = std::stoi((*it)[1]), y = std::stoi((*it)[2]), len = std::stoi((*it)[3]);
        EXPECT_EQ(len, std::stoi((*it)[4]));
        for (int i = 0; i < len; ++i) g.at(static_cast<std::size_t>(y)).at(static_cast<std::size_t>(x + i)) = true;
    }
    return g;
}

// A finder pattern: a dark 7x7 ring, a light ring, a dark 3x3 core.
bool finderAt(const std::vector<std::vector<bool>>& g, int x0, int y0) {
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x) {
            const bool ring = x == 0 || y == 0 || x == 6 || y == 6;
            const bool core = x >= 2 && x <= 4 && y >= 2 && y <= 4;
            if (g[static_cast<std::size_t>(y0 + y)][static_cast<std::size_t>(x0 + x)] != (ring || core)) return false;
        }
    return true;
}

}  // namespace

TEST(QrCode, DrawsAReadableSymbol) {
    for (std::string text : {std::string("smb://192.168.0.10/Photos"), std::string("smb://desk.local/사진 2024"),
                             "smb://h/" + std::string(kQrMaxText - 8, 'x')}) {
        auto svg = qrSvg(text);
        ASSERT_TRUE(svg) << text;
        auto g = grid(*svg);
        const int side = static_cast<int>(g.size());
        const int n = side - 8;
        // Versions are 21 + 4k modules wide; the quiet zone stays light on every side.
        EXPECT_EQ((n - 21) % 4, 0) << text;
        for (int i = 0; i < side; ++i)
            for (int q = 0; q < 4; ++q) {
                EXPECT_FALSE(g[static_cast<std::size_t>(q)][static_cast<std::size_t>(i)]);
                EXPECT_FALSE(g[static_cast<std::size_t>(side - 1 - q)][static_cast<std::size_t>(i)]);
                EXPECT_FALSE(g[static_cast<std::size_t>(i)][static_cast<std::size_t>(q)]);
                EXPECT_FALSE(g[static_cast<std::size_t>(i)][static_cast<std::size_t>(side - 1 - q)]);
            }
        EXPECT_TRUE(finderAt(g, 4, 4)) << text;
        EXPECT_TRUE(finderAt(g, 4 + n - 7, 4)) << text;
        EXPECT_TRUE(finderAt(g, 4, 4 + n - 7)) << text;
    }
    // Two addresses never share a picture.
    EXPECT_NE(*qrSvg("smb://a/Photos"), *qrSvg("smb://a/Photoz"));
}

TEST(QrCode, RouteDrawsOnlyShareAddresses) {
    vd::i18n::Set("en");
    struct Case {
        const char* query;
        int status;
    };
    const std::string tooLong = "text=smb://h/" + std::string(kQrMaxText, 'x');
    const Case cases[] = {
        {"text=smb%3A%2F%2F192.168.0.10%2FPhotos", 200},
        {"text=smb://desk.local/My%20Share", 200},
        {"text=https://example.com/", 400},  // only share addresses: the route draws nothing else
        {"text=smb://", 400},
        {"text=SMB://h/s", 400},
        {"text=smb://h/a%0Ab", 400},  // a control character
        {"", 400},
        {tooLong.c_str(), 400},
    };
    Server srv;
    for (const auto& [query, status] : cases) {
        Request r;
        r.method = "GET";
        r.path = "/api/qr";
        r.rawQuery = query;
        Response w;
        apiQr(srv, r, w);
        EXPECT_EQ(w.status, status) << query;
        EXPECT_EQ(w.get("Cache-Control").value_or(""), "no-store") << query;
        if (status == 200) {
            EXPECT_EQ(w.get("Content-Type").value_or(""), "image/svg+xml") << query;
            EXPECT_EQ(w.body.rfind("<svg ", 0), 0U) << query;
        }
    }
}
