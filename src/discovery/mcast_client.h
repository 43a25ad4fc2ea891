#pragma once
// What the multicast probers that fetch from their answerers (SSDP, WS-Discovery) share: the
// link they talk through, the bound on fetches at once, the real socket link and the run itself.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "mcast.h"
#include "probe_run.h"

namespace vd::discovery {

// The prober's way to the world: time, the sockets (by index) and fetch tasks.
class McastLink {
public:
    virtual ~McastLink() = default;
    virtual Clock::time_point now() = 0;
    virtual bool ended() = 0;
    // Waits until t; false when the run ended first.
    virtual bool sleepUntil(Clock::time_point t) = 0;
    // One datagram to the protocol's group and port from socket sock.
    virtual void send(std::size_t sock, const std::string& data) = 0;
    // Runs a fetch task (the real link: on a thread of its own, joined by waitFetches).
    virtual void spawn(std::function<void()> task) = 0;
    virtual void waitFetches() = 0;
};

// At most n fetches at once.
class FetchSlots {
public:
    explicit FetchSlots(std::size_t n) : max_(n) {}

    // A slot held until destruction; empty when the link ended before one was free.
    class Hold {
    public:
        explicit Hold(FetchSlots* s = nullptr) : s_(s) {}
        Hold(Hold&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
        Hold& operator=(Hold&&) = delete;
        ~Hold() {
            if (s_) s_->release();
        }
        explicit operator bool() const { return s_ != nullptr; }

    private:
        FetchSlots* s_;
    };

    // Waits for a free slot, looking every 20 ms whether the link ended.
    Hold take(McastLink& link);

private:
    void release();
    std::size_t max_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::size_t used_ = 0;
};

// The real link over multicast sockets; fetch tasks run on threads of their own.
template <typename Link>
class McastSocketLink : public Link {
public:
    McastSocketLink(ContextPtr ctx, std::vector<int> fds, IPv4 group, std::uint16_t port)
        : ctx_(std::move(ctx)), fds_(std::move(fds)), group_(group), port_(port) {}
    ~McastSocketLink() override { waitFetches(); }
    Clock::time_point now() override { return Clock::now(); }
    bool ended() override { return ctx_->done(); }
    bool sleepUntil(Clock::time_point t) override { return ctx_->sleepFor(t - Clock::now()); }
    void send(std::size_t sock, const std::string& data) override {
        if (sock >= fds_.size()) return;
        sendTo(fds_[sock], group_, port_, ByteView(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
    }
    void spawn(std::function<void()> task) override {
        std::lock_guard lock(mu_);
        tasks_.emplace_back([task = std::move(task)] { safeCall(task); });
    }
    void waitFetches() override {
        std::vector<std::thread> all;
        {
            std::lock_guard lock(mu_);
            all.swap(tasks_);
        }
        for (auto& t : all) t.join();
    }

protected:
    const Context& ctx() const { return *ctx_; }

private:
    ContextPtr ctx_;
    std::vector<int> fds_;
    IPv4 group_;
    std::uint16_t port_;
    std::mutex mu_;
    std::vector<std::thread> tasks_;
};

// One run of a prober: a socket per local address (with ttl), a reader thread per socket
// feeding client.handle, client.run() to the end, then the fetches joined and the findings
// added. SocketLink is built from (ctx, fds); makeClient(link, socket count) builds the client.
template <typename SocketLink, typename MakeClient>
void runMcastClient(const ProbeRun& run, int ttl, MakeClient makeClient) {
    std::vector<McastSock> socks = openMcastSocks(run.nets, ttl);
    if (socks.empty()) return;
    std::vector<int> fds;
    for (const auto& s : socks) fds.push_back(s.sock.fd());
    auto link = std::make_shared<SocketLink>(run.ctx, fds);
    auto client = makeClient(link, fds.size());
    std::optional<Collector::Watch> watch;
    watch.emplace(*run.col, [&client] { return client.findings(); });
    std::vector<std::thread> readers;
    for (std::size_t i = 0; i < fds.size(); ++i) {
        readers.emplace_back([&run, &client, fd = fds[i], i] {
            readPackets(*run.ctx, fd, run.nets, [&client, i](ByteView d, IPv4 src) {
                client.handle(i, std::string_view(reinterpret_cast<const char*>(d.data()), d.size()), src);
            });
        });
    }
    client.run();
    for (auto& r : readers) r.join();
    link->waitFetches();
    watch.reset();
    for (const auto& f : client.findings()) run.col->add(f);
    closeSocks(socks);
}

}  // namespace vd::discovery
