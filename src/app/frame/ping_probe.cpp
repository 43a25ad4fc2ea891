// The single-instance probe: GET /api/ping of the program that a state file names.

#include "ping_probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "context.h"
#include "product.h"
#include "socket_owner.h"

namespace vd::app {

namespace http = boost::beast::http;

namespace {

constexpr std::size_t kPingBodyLimit = 4096;

int msLeft(Clock::time_point deadline) {
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return ms < 0 ? 0 : static_cast<int>(std::min<long long>(ms, 1 << 30));
}

}  // namespace

std::optional<std::string> fetchPing(int port, std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (errno != EINPROGRESS) return std::nullopt;
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, msLeft(deadline)) <= 0) return std::nullopt;
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0) return std::nullopt;
    }
    // Only this user's own server may be handed over to: another account's server could
    // answer just as the program does.
    if (!peerIsOwnUser(fd)) return std::nullopt;
    std::string req = "GET /api/ping HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                      "\r\nUser-Agent: " + std::string(kProductAgent) +
                      "\r\nAccept: application/json\r\nConnection: close\r\n\r\n";
    std::string_view rest = req;
    while (!rest.empty()) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, msLeft(deadline)) <= 0) return std::nullopt;
        ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EINTR) return std::nullopt;
        if (n > 0) rest.remove_prefix(static_cast<std::size_t>(n));
    }
    http::response_parser<http::string_body> parser;
    parser.eager(true);
    parser.body_limit(boost::none);
    boost::beast::flat_buffer buf;
    boost::system::error_code ec;
    for (;;) {
        // A header, and then the body's first bytes, are all the probe looks at.
        if (parser.is_done() || (parser.is_header_done() && parser.get().body().size() >= kPingBodyLimit)) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, msLeft(deadline)) <= 0) return std::nullopt;
        auto space = buf.prepare(8192);
        ssize_t n = ::recv(fd, space.data(), space.size(), 0);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) {
            parser.put_eof(ec);
            if (!parser.is_header_done()) return std::nullopt;
            break;
        }
        buf.commit(static_cast<std::size_t>(n));
        auto used = parser.put(buf.data(), ec);
        buf.consume(used);
        if (ec == http::error::need_more) ec = {};
        if (ec) {
            if (!parser.is_header_done()) return std::nullopt;
            break;
        }
    }
    std::string body = parser.get().body();
    if (body.size() > kPingBodyLimit) body.resize(kPingBodyLimit);
    return body;
}

}  // namespace vd::app
