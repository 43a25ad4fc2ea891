#pragma once
// The address (URL) that opens a found service: smb://, ipp://, http:// and the others.

#include <string>
#include <string_view>

#include "discovery.h"

namespace vd::discovery {

// Host alone when port <= 0 or port == defPort, else "host:port".
std::string hostPort(std::string_view host, int port, int defPort);
// A path for a URL: trimmed, leading "/" removed, each segment percent-encoded.
std::string escapePath(std::string_view text);
// The address that opens a service on host; empty for types without one.
std::string buildURL(std::string_view host, const Service& svc);

}  // namespace vd::discovery
