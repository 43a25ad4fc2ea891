#include "tcp_probe.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>

namespace vd {

bool tcpProbe(std::string_view host, int port, std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    if (port < 1 || port > 65535) return false;
    std::string h(host);
    if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    if (::getaddrinfo(h.c_str(), std::to_string(port).c_str(), &hints, &list) != 0 || list == nullptr) return false;
    const auto deadline = Clock::now() + limit;
    bool open = false;
    for (addrinfo* ai = list; ai != nullptr && !open && Clock::now() < deadline; ai = ai->ai_next) {
        int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) continue;
        int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
        if (rc == 0) {
            open = true;
        } else if (errno == EINPROGRESS) {
            for (;;) {
                auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
                if (left <= 0) break;
                pollfd p{fd, POLLOUT, 0};
                int pr = ::poll(&p, 1, static_cast<int>(left));
                if (pr < 0 && errno == EINTR) continue;
                if (pr > 0) {
                    int soerr = 0;
                    socklen_t len = sizeof soerr;
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len);
                    open = soerr == 0;
                }
                break;
            }
        }
        ::close(fd);
    }
    ::freeaddrinfo(list);
    return open;
}

bool tcpOpen(std::string_view hostPort) {
    std::string_view host, port;
    if (hostPort.starts_with("[")) {
        auto close = hostPort.find("]:");
        if (close == std::string_view::npos) return false;
        host = hostPort.substr(1, close - 1);
        port = hostPort.substr(close + 2);
    } else {
        auto colon = hostPort.rfind(':');
        if (colon == std::string_view::npos) return false;
        host = hostPort.substr(0, colon);
        port = hostPort.substr(colon + 1);
    }
    int n = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), n);
    if (ec != std::errc() || end != port.data() + port.size()) return false;
    return tcpProbe(host, n, kTcpOpenLimit);
}

}  // namespace vd
