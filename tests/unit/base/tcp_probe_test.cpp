#include "tcp_probe.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace {

using namespace std::chrono_literals;

// A listener on a free loopback port; its port, or 0 when none could be opened.
struct Listener {
    int fd = -1;
    int port = 0;
    Listener() {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd, 4) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
    }
    void stop() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    ~Listener() { stop(); }
};

TEST(TcpProbe, OpenThenRefused) {
    Listener l;
    ASSERT_NE(l.port, 0);
    const std::string port = std::to_string(l.port);
    EXPECT_TRUE(vd::tcpOpen("127.0.0.1:" + port));
    EXPECT_TRUE(vd::tcpOpen("[127.0.0.1]:" + port));
    EXPECT_TRUE(vd::tcpProbe("127.0.0.1", l.port, 700ms));
    EXPECT_TRUE(vd::tcpProbe("[127.0.0.1]", l.port, 700ms));
    l.stop();
    EXPECT_FALSE(vd::tcpOpen("127.0.0.1:" + port));  // nobody listens any more: refused
    EXPECT_FALSE(vd::tcpProbe("127.0.0.1", l.port, 700ms));
}

TEST(TcpProbe, TextsThatNameNoPort) {
    for (const char* bad : {"127.0.0.1", "", "127.0.0.1:notaport", "127.0.0.1:80x", "127.0.0.1:", "[::1", "[::1]80",
                            "127.0.0.1:-1", "127.0.0.1:65536", "127.0.0.1:0"})
        EXPECT_FALSE(vd::tcpOpen(bad)) << bad;
    for (int port : {0, -1, 65536}) EXPECT_FALSE(vd::tcpProbe("127.0.0.1", port, 700ms)) << port;
}

}  // namespace
