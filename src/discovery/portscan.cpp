#include "portscan.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "mcast.h"
#include "neighbours.h"
#include "netbios.h"

namespace vd::discovery {

namespace {

constexpr std::uint64_t kCtxEvent = ~std::uint64_t(0);

class EpollLink : public ScanLink {
public:
    explicit EpollLink(ContextPtr ctx) : ctx_(std::move(ctx)) {
        ep_ = epoll_create1(EPOLL_CLOEXEC);
        if (ep_ >= 0) {
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.u64 = kCtxEvent;
            epoll_ctl(ep_, EPOLL_CTL_ADD, ctx_->fd(), &ev);
        }
    }
    ~EpollLink() override {
        for (auto& [id, fd] : fds_) ::close(fd);
        if (ep_ >= 0) ::close(ep_);
    }
    Clock::time_point now() override { return Clock::now(); }
    bool ended() override { return ended_ || ctx_->done() || ep_ < 0; }

    Outcome start(int id, IPv4 ip, int port) override {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return Outcome::Closed;
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<std::uint16_t>(port));
        sa.sin_addr.s_addr = htonl(ip);
        if (connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) {
            ::close(fd);
            return Outcome::Open;
        }
        if (errno != EINPROGRESS) {
            ::close(fd);
            return Outcome::Closed;
        }
        epoll_event ev{};
        ev.events = EPOLLOUT;
        ev.data.u64 = static_cast<std::uint64_t>(id);
        if (epoll_ctl(ep_, EPOLL_CTL_ADD, fd, &ev) != 0) {
            ::close(fd);
            return Outcome::Closed;
        }
        fds_[id] = fd;
        return Outcome::Pending;
    }

    std::vector<Done> wait(Clock::time_point until) override {
        std::vector<Done> out;
        auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        epoll_event evs[kScanMaxInFlight + 1];
        int n = epoll_wait(ep_, evs, static_cast<int>(std::size(evs)), static_cast<int>(std::max<long long>(left, 0)));
        for (int i = 0; i < n; ++i) {
            if (evs[i].data.u64 == kCtxEvent) {
                ended_ = true;
                continue;
            }
            int id = static_cast<int>(evs[i].data.u64);
            auto it = fds_.find(id);
            if (it == fds_.end()) continue;
            int err = 0;
            socklen_t len = sizeof err;
            bool open = getsockopt(it->second, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
            ::close(it->second);
            fds_.erase(it);
            out.push_back(Done{id, open});
        }
        return out;
    }

    void abort(int id) override {
        auto it = fds_.find(id);
        if (it == fds_.end()) return;
        ::close(it->second);
        fds_.erase(it);
    }

    void prime(const std::vector<IPv4>& targets) override {
        // A datagram waiting for its address to resolve stays charged to its socket, so a
        // fresh socket every few dozen keeps any one send buffer from filling.
        constexpr std::size_t kPerSocket = 64;
        for (std::size_t i = 0; i < targets.size(); i += kPerSocket) {
            Socket s(socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
            if (!s.valid()) return;
            for (std::size_t k = i; k < std::min(targets.size(), i + kPerSocket); ++k)
                sendTo(s.fd(), targets[k], kScanPrimePort, {});
        }
    }

    std::vector<IPv4> reachable() override { return readNeighbours(); }

private:
    ContextPtr ctx_;
    int ep_ = -1;
    bool ended_ = false;
    std::map<int, int> fds_;
};

}  // namespace

std::vector<IPv4> scanTargets(const std::vector<IfaceNet>& nets) {
    std::vector<IPv4> out;
    std::set<std::pair<IPv4, IPv4>> seen;
    for (const auto& n : nets) {
        if (!n.net.isPrivate || n.net.mask < 22 || n.net.mask > 30 || n.iface.has(Iface::PointToPoint)) continue;
        IPv4 mask = n.net.mask == 0 ? 0 : ~IPv4(0) << (32 - n.net.mask);
        IPv4 network = n.ip & mask;
        if (!seen.insert({network, mask}).second) continue;
        IPv4 bcast = network | ~mask;
        std::vector<IPv4> hosts;
        for (IPv4 h = network + 1; h < bcast && hosts.size() < kScanMaxHostsPerNet; ++h) hosts.push_back(h);
        // This computer's own /24 first, then the blocks around it, nearer and lower first.
        auto block = [own = n.ip / 256](IPv4 h) { return h / 256 > own ? h / 256 - own : own - h / 256; };
        std::stable_sort(hosts.begin(), hosts.end(), [&](IPv4 a, IPv4 b) {
            auto da = block(a), db = block(b);
            return da != db ? da < db : a < b;
        });
        out.insert(out.end(), hosts.begin(), hosts.end());
    }
    return out;
}

ScanPlan planScan(Clock::time_point now, Clock::time_point deadline, std::size_t jobs) {
    ScanPlan p;
    auto remaining = deadline - now;
    if (jobs == 0 || remaining <= kScanReserve) return p;
    p.run = true;
    p.workers = std::min(jobs, kScanMaxInFlight);
    double t = std::chrono::duration<double>(remaining - kScanReserve).count() * static_cast<double>(p.workers) /
               static_cast<double>(jobs);
    auto timeout = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(t));
    p.timeout = std::clamp<Clock::duration>(timeout, kScanMinTimeout, kScanMaxTimeout);
    p.stop = deadline - p.timeout - kScanStopMargin;
    return p;
}

JobOrder::JobOrder(const std::vector<IPv4>& targets, std::size_t ports)
    : ports_(ports), given_(targets.size(), 0), promoted_(targets.size(), false) {
    for (std::size_t i = 0; i < targets.size(); ++i) index_.emplace(targets[i], i);
}

bool JobOrder::next(std::size_t& target, std::size_t& port) {
    if (ports_ == 0) return false;
    while (!front_.empty()) {
        std::size_t t = front_.front();
        if (given_[t] < ports_) {
            target = t;
            port = given_[t]++;
            if (given_[t] == ports_) front_.pop_front();
            return true;
        }
        front_.pop_front();
    }
    while (cursor_ < given_.size() && given_[cursor_] == ports_) ++cursor_;
    if (cursor_ == given_.size()) return false;
    target = cursor_;
    port = given_[cursor_]++;
    return true;
}

bool JobOrder::promote(IPv4 ip) {
    auto it = index_.find(ip);
    if (it == index_.end() || promoted_[it->second]) return false;
    promoted_[it->second] = true;
    if (given_[it->second] < ports_) front_.push_back(it->second);
    return true;
}

ScanStats runScan(ScanLink& link, const std::vector<IPv4>& targets, const std::vector<int>& ports, const ScanPlan& plan,
                  const std::function<void(IPv4, int)>& onOpen) {
    struct Attempt {
        IPv4 ip;
        int port;
        Clock::time_point expires;
    };
    ScanStats st;
    st.plan = plan;
    st.jobs = targets.size() * ports.size();
    st.begin = link.now();
    auto opened = [&](IPv4 ip, int port) {
        ++st.opened;
        st.lastOpen = link.now();
        onOpen(ip, port);
    };
    // Ids grow with the start time and the time-out is fixed, so the first entry expires first.
    std::map<int, Attempt> inFlight;
    JobOrder order(targets, ports.size());
    int seq = 0;
    bool feeding = plan.run;
    bool primed = false;
    std::size_t reads = 0;  // neighbour table reads done
    auto nextRead = [&] {
        constexpr std::size_t quick = std::size(kScanTableReads);
        if (reads < quick) return st.begin + Clock::duration(kScanTableReads[reads]);
        auto later = static_cast<long>(reads + 1 - quick);
        return st.begin + Clock::duration(kScanTableReads[quick - 1] + kScanTableEvery * later);
    };
    for (;;) {
        if (feeding && link.now() >= nextRead()) {
            for (IPv4 ip : link.reachable()) {
                if (!order.promote(ip)) continue;
                ++st.promoted;
                st.lastPromote = link.now();
            }
            // A slow turn of the loop skips the reads it missed rather than catching up.
            for (auto now = link.now(); nextRead() <= now;) ++reads;
        }
        while (feeding && inFlight.size() < plan.workers) {
            auto now = link.now();
            std::size_t ti = 0, pi = 0;
            if (link.ended() || now > plan.stop || !order.next(ti, pi)) {
                feeding = false;
                break;
            }
            IPv4 ip = targets[ti];
            int port = ports[pi];
            int id = seq++;
            st.lastJob = now;
            ++st.started;
            st.maxInFlight = std::max(st.maxInFlight, inFlight.size() + 1);
            switch (link.start(id, ip, port)) {
                case ScanLink::Outcome::Open:
                    opened(ip, port);
                    break;
                case ScanLink::Outcome::Closed:
                    break;
                case ScanLink::Outcome::Pending:
                    inFlight[id] = Attempt{ip, port, now + plan.timeout};
                    break;
            }
        }
        // Priming comes once the first attempts are out, so that it never delays them.
        if (feeding && !primed) {
            link.prime(targets);
            primed = true;
        }
        if (inFlight.empty()) {
            if (!feeding) break;
            continue;
        }
        auto until = inFlight.begin()->second.expires;
        if (feeding) until = std::min(until, nextRead());
        for (const auto& d : link.wait(until)) {
            auto it = inFlight.find(d.id);
            if (it == inFlight.end()) continue;
            if (d.open) opened(it->second.ip, it->second.port);
            inFlight.erase(it);
        }
        if (link.ended()) {
            // What connected before the end counts (handled above); the rest is dropped.
            for (auto& [id, a] : inFlight) link.abort(id);
            inFlight.clear();
            feeding = false;
            break;
        }
        auto now = link.now();
        while (!inFlight.empty() && inFlight.begin()->second.expires <= now) {
            link.abort(inFlight.begin()->first);
            inFlight.erase(inFlight.begin());
        }
    }
    st.end = link.now();
    return st;
}

std::unique_ptr<ScanLink> socketScanLink(const ContextPtr& ctx) { return std::make_unique<EpollLink>(ctx); }

ScanStats scanNetworkWith(const ProbeRun& run, const std::vector<int>& ports, ScanLink* link) {
    ScanStats st;
    std::vector<IPv4> targets = scanTargets(run.nets);
    if (targets.empty() || ports.empty()) return st;
    std::shared_ptr<NbProber> nb = startNetBIOS(run);
    ScanPlan plan = planScan(Clock::now(), run.deadline, targets.size() * ports.size());
    std::vector<std::string> order;  // addresses in the order their first port opened
    std::map<std::string, std::vector<int>> open;
    std::mutex mu;
    // Under mu: one finding per address with an open port, with its NetBIOS answer if any.
    auto build = [&order, &open](const std::map<std::string, NbInfo>& names) {
        std::vector<Finding> out;
        for (const auto& ip : order) {
            Finding f;
            f.ip = ip;
            f.ports = open[ip];
            if (auto it = names.find(ip); it != names.end()) {
                f.netbios = true;
                f.workgroup = it->second.group;
                if (!it->second.name.empty()) {
                    f.name = it->second.name;
                    f.namePrio = 2;
                    f.hostname = it->second.name;
                    f.hostPrio = 1;
                }
            }
            out.push_back(std::move(f));
        }
        return out;
    };
    std::optional<Collector::Watch> watch;
    watch.emplace(*run.col, [&] {
        auto names = nb ? nb->answered() : std::map<std::string, NbInfo>{};
        std::lock_guard lock(mu);
        return build(names);
    });
    if (plan.run) {
        std::unique_ptr<ScanLink> own;
        if (!link) {
            own = socketScanLink(run.ctx);
            link = own.get();
        }
        st = runScan(*link, targets, ports, plan, [&](IPv4 ip, int port) {
            {
                std::lock_guard lock(mu);
                auto& list = open[ipv4Text(ip)];
                if (list.empty()) order.push_back(ipv4Text(ip));
                list.push_back(port);
            }
            if (port == 139 || port == 445) nbQuery(nb, ip);
        });
    }
    auto names = nbResults(nb);  // waits for the end of the run
    watch.reset();
    std::lock_guard lock(mu);
    for (const auto& f : build(names)) run.col->add(f);
    return st;
}

void scanNetwork(const ProbeRun& run, const std::vector<int>& ports) { scanNetworkWith(run, ports, nullptr); }

}  // namespace vd::discovery
