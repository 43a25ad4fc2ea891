#include "http_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A loopback server for one connection: it reads one request (head and Content-Length
// body), keeps it, answers with the canned bytes (none: it waits until the client leaves)
// and closes.
class OneShotServer {
public:
    explicit OneShotServer(std::string answer) : answer_(std::move(answer)) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 1) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~OneShotServer() {
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) close(fd_);
    }
    std::string url(std::string_view path = "/") const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }
    int port() const { return port_; }
    // The request as read; call after the exchange.
    std::string request() {
        if (thread_.joinable()) thread_.join();
        return request_;
    }

private:
    void serve() {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 5000) != 1) return;  // bounded: no client, no wait past 5 s
        int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        char buf[4096];
        std::size_t want = std::string::npos;
        for (;;) {
            pollfd q{c, POLLIN, 0};
            if (poll(&q, 1, 5000) != 1) break;
            ssize_t n = read(c, buf, sizeof buf);
            if (n <= 0) break;
            request_.append(buf, static_cast<std::size_t>(n));
            auto head = request_.find("\r\n\r\n");
            if (head == std::string::npos) continue;
            if (want == std::string::npos) {
                want = head + 4;
                auto cl = request_.find("Content-Length: ");
                if (cl != std::string::npos && cl < head) want += std::stoul(request_.substr(cl + 16));
            }
            if (request_.size() >= want) break;
        }
        if (!answer_.empty()) {
            (void)!write(c, answer_.data(), answer_.size());
        } else {
            pollfd q{c, POLLIN, 0};
            (void)poll(&q, 1, 5000);  // the client gives up first
        }
        close(c);
    }

    std::string answer_;
    int fd_ = -1;
    int port_ = 0;
    std::string request_;
    std::thread thread_;
};

vd::HttpRequest request(std::string url) {
    vd::HttpRequest rq;
    rq.url = std::move(url);
    rq.direct = true;  // the machine's proxy settings play no part
    rq.timeout = 3000ms;
    return rq;
}

bool hasHeader(const vd::HttpResponse& r, std::string_view line) {
    return std::find(r.headers.begin(), r.headers.end(), line) != r.headers.end();
}

TEST(HttpClient, AnswerWithHeadersOfTheLastResponse) {
    OneShotServer srv(
        "HTTP/1.1 100 Continue\r\nX-Interim: yes\r\n\r\n"
        "HTTP/1.1 200 OK\r\nServer: tiny\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
    auto r = vd::httpExchange(request(srv.url()));
    EXPECT_TRUE(r.complete()) << r.error.value_or("");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "hello");
    EXPECT_FALSE(r.bodyCut);
    EXPECT_TRUE(hasHeader(r, "Server: tiny"));
    EXPECT_FALSE(hasHeader(r, "X-Interim: yes"));
}

TEST(HttpClient, BodyCapEndsTheTransferAndCountsAsComplete) {
    OneShotServer srv("HTTP/1.1 200 OK\r\nContent-Length: 11\r\nConnection: close\r\n\r\nhello world");
    auto rq = request(srv.url());
    rq.maxBody = 4;
    auto r = vd::httpExchange(rq);
    EXPECT_TRUE(r.complete()) << r.error.value_or("");
    EXPECT_EQ(r.body, "hell");
    EXPECT_TRUE(r.bodyCut);
}

TEST(HttpClient, RedirectIsToldNotFollowed) {
    OneShotServer srv("HTTP/1.1 302 Found\r\nLocation: /next\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    auto r = vd::httpExchange(request(srv.url("/first")));
    EXPECT_TRUE(r.complete());
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.redirectURL, srv.url("/next"));
}

TEST(HttpClient, PostCarriesBodyHeadersAndAgent) {
    OneShotServer srv("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
    auto rq = request(srv.url("/ask"));
    rq.postBody = std::string(2000, 'p');  // large enough that a client would ask to continue
    rq.headers = {"Content-Type: text/plain", "X-Mine: 1"};
    rq.userAgent = "vd-test/1";
    auto r = vd::httpExchange(rq);
    EXPECT_TRUE(r.complete()) << r.error.value_or("");
    EXPECT_EQ(r.status, 204);
    std::string got = srv.request();
    EXPECT_TRUE(got.starts_with("POST /ask HTTP/1.1\r\n")) << got;
    EXPECT_NE(got.find("\r\nX-Mine: 1\r\n"), std::string::npos);
    EXPECT_NE(got.find("\r\nUser-Agent: vd-test/1\r\n"), std::string::npos);
    EXPECT_EQ(got.find("Expect:"), std::string::npos);
    EXPECT_TRUE(got.ends_with(std::string(2000, 'p')));
}

TEST(HttpClient, NoAgentHeaderWhenNoneIsGiven) {
    OneShotServer srv("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    auto r = vd::httpExchange(request(srv.url()));
    EXPECT_TRUE(r.complete());
    EXPECT_EQ(srv.request().find("User-Agent"), std::string::npos);
}

TEST(HttpClient, FailuresAreToldWithAReason) {
    int port = 0;
    {
        OneShotServer once("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        port = once.port();
        EXPECT_TRUE(vd::httpExchange(request(once.url())).complete());
    }
    const std::string gone = "http://127.0.0.1:" + std::to_string(port) + "/";
    auto refused = vd::httpExchange(request(gone));  // nobody listens there any more
    EXPECT_FALSE(refused.complete());
    EXPECT_EQ(refused.status, 0);
    EXPECT_TRUE(refused.error.has_value() && !refused.error->empty());

    auto rq = request(gone);
    rq.protocols = "https";  // a scheme outside the allowed ones is refused before any connect
    auto r = vd::httpExchange(rq);
    EXPECT_FALSE(r.complete());
    EXPECT_TRUE(r.error.has_value() && !r.error->empty());
}

TEST(HttpClient, TimeOutAndStopEndTheWait) {
    {
        OneShotServer silent("");
        auto rq = request(silent.url());
        rq.timeout = 300ms;
        auto r = vd::httpExchange(rq);
        EXPECT_FALSE(r.complete());
        EXPECT_TRUE(r.error.has_value());
        EXPECT_FALSE(r.stopped);
    }
    {
        OneShotServer silent("");
        auto ctx = vd::Context::withTimeout(200ms);
        auto r = vd::httpExchange(request(silent.url()), ctx.get());
        EXPECT_TRUE(r.stopped);
        EXPECT_FALSE(r.complete());
    }
}

}  // namespace
