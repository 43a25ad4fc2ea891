#pragma once
// Who is at the other end of a loopback connection: the kernel's socket table of this
// network namespace knows the account that owns each TCP socket. The server admits only
// the program's own user; the single-instance probe hands over only to that user's server.

#include <sys/socket.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace vd::app {

// Which lookups tcpPeerOwner may use (both, unless a test asks for one alone).
struct PeerLookup {
    bool netlink = true;
    bool procFiles = true;
};

// The owner of the socket at the other end of the connected TCP socket fd, when that
// socket lives on this computer; nullopt when it cannot be found (the peer has gone, or
// it is not local). One netlink question (sock_diag); /proc/net/tcp and tcp6 otherwise.
std::optional<uid_t> tcpPeerOwner(int fd, PeerLookup how = {});
// True when the other end of fd belongs to the account this process runs as.
bool peerIsOwnUser(int fd, PeerLookup how = {});

// The kernel's text of an address in /proc/net/tcp{,6}: hex address ":" hex port.
std::string procNetAddress(const sockaddr_storage& a);
// Pure: the uid column of the first row of a /proc/net/tcp or tcp6 table whose local and
// remote addresses are the ones given (as procNetAddress writes them).
std::optional<uid_t> procNetTcpOwner(std::string_view table, std::string_view local, std::string_view remote);

}  // namespace vd::app
