#pragma once
// Percent-encoding of one URL path segment, as the share addresses use it.

#include <optional>
#include <string>
#include <string_view>

namespace vd::app {

// RFC 3986 pchar left as is; decoding fails on a malformed escape.
std::string escapePathSegment(std::string_view s);
std::optional<std::string> unescapePathSegment(std::string_view s);

}  // namespace vd::app
