#pragma once
// The parts of a URL a device gave (scheme, host, port), read as libcurl reads it.

#include <optional>
#include <string>
#include <string_view>

namespace vd::discovery {

struct UrlParts {
    std::string scheme;  // lower case
    std::string host;
    std::optional<std::string> port;
};
std::optional<UrlParts> parseURL(std::string_view url);

}  // namespace vd::discovery
