#pragma once
// Device web pages: one fetch of an admin page (title, server text, page redirect), and
// following page redirects on the same host (webprobe.cpp).

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace vd::app {

inline constexpr std::chrono::milliseconds kWebPageLimit{3000};
inline constexpr std::size_t kWebBodyLimit = 65536;
inline constexpr int kWebRedirects = 2;
inline constexpr int kWebInfoFetches = 4;
inline constexpr std::size_t kTitleLimit = 80;  // code points

struct WebPage {
    std::string title;
    std::string server;
    std::string redirect;
};
// One fetch (its own HTTP redirects included).
WebPage webPage(const std::string& url);
// Fetches following page redirects (meta refresh, script) on the same host and port.
std::pair<std::string, std::string> webInfo(const std::string& url);
// The parts of a fetched page: title, redirect target; body as received.
WebPage readPage(std::string_view body, std::string server);
std::string pageTitle(std::string_view decodedBody);
std::string decodeBody(std::string_view bytes);
std::string decodeEntities(std::string_view s);
std::string serverText(std::string_view serverHeader, std::string_view wwwAuthenticate);
// The target of a page redirect resolved against base when both parse and host and port
// agree; "" otherwise.
std::string sameHostTarget(const std::string& base, const std::string& target);

}  // namespace vd::app
