#pragma once
// Whether something listens on a TCP port: a non-blocking connect to each address the host
// resolves to, under one deadline, closed again at once (nothing is sent).

#include <chrono>
#include <string_view>

namespace vd {

inline constexpr std::chrono::milliseconds kTcpOpenLimit{700};

// True when a TCP connection to host (a name or an address, IPv6 with or without brackets)
// and port can be made within limit. A port outside 1..65535 is never open.
bool tcpProbe(std::string_view host, int port, std::chrono::milliseconds limit);
// The same for "host:port" or "[v6]:port" within kTcpOpenLimit; false for any other text.
bool tcpOpen(std::string_view hostPort);

}  // namespace vd
