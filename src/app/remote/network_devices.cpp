// The network computers list: the shared discovery result as the computers screen wants
// it, and the warm-up run shortly after start so that the first screen finds it ready.

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "discovery_cache.h"
#include "remote.h"
#include "server.h"

namespace vd::app {

using nlohmann::json;

namespace {

constexpr std::string_view kPeerKind = "vandrel";
constexpr std::string_view kComputerKind = "computer";

}  // namespace

std::vector<discovery::Device> filterNetworkDevices(const std::vector<discovery::Device>& found) {
    std::vector<discovery::Device> out;
    for (const auto& d : found) {
        if (d.self) continue;
        std::vector<std::string> kinds;
        bool peer = false;
        for (const auto& k : d.kinds) {
            if (k == kPeerKind) {
                peer = true;
            } else {
                kinds.push_back(k);
            }
        }
        if (peer && std::find(kinds.begin(), kinds.end(), kComputerKind) == kinds.end())
            kinds.emplace_back(kComputerKind);
        if (kinds.empty()) continue;
        discovery::Device copy = d;
        copy.kinds = std::move(kinds);
        out.push_back(std::move(copy));
    }
    return out;
}

namespace {

// A screen's quiet refresh starts a run only when the result is older than this.
constexpr std::chrono::seconds kQuietRefreshAge{30};
// Notices of one burst of findings are sent together, at most this often.
constexpr std::chrono::milliseconds kNoticeGap{150};

long long epochMs(std::chrono::system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

json discoveryStateJSON(const DiscoveryCache::Live& l) {
    return json{{"running", l.running},
                {"endsAt", l.running ? epochMs(l.endsAt) : 0},
                {"scannedAt", l.devices ? epochMs(l.at) / 1000 : 0},
                {"seq", l.seq}};
}

std::optional<std::chrono::steady_clock::duration> liveRefreshAge(const Request& r) {
    if (r.query("live") != "1") return std::nullopt;
    std::string refresh = r.query("refresh");
    if (refresh == "1") return std::chrono::steady_clock::duration::zero();
    if (refresh == "quiet") return kQuietRefreshAge;
    return kDiscoveryFresh;
}

// One mDNS watch while any screen follows the list; the last one leaving ends it.
class AnnounceHold {
public:
    explicit AnnounceHold(DiscoveryCache& cache) {
        std::lock_guard lock(mu());
        if (users()++ == 0) watch() = discovery::startAnnounceWatch([&cache] { cache.announced(); });
    }
    ~AnnounceHold() {
        std::unique_ptr<discovery::AnnounceWatch> gone;
        {
            std::lock_guard lock(mu());
            if (--users() == 0) gone = std::move(watch());
        }
    }
    AnnounceHold(const AnnounceHold&) = delete;
    AnnounceHold& operator=(const AnnounceHold&) = delete;

private:
    static std::mutex& mu() {
        static std::mutex m;
        return m;
    }
    static int& users() {
        static int n = 0;
        return n;
    }
    static std::unique_ptr<discovery::AnnounceWatch>& watch() {
        static std::unique_ptr<discovery::AnnounceWatch> w;
        return w;
    }
};

}  // namespace

void apiNetworkDevices(Server& s, const Request& r, Response& w) {
    auto& cache = discoveryCache(s);
    std::vector<discovery::Device> found;
    json state;
    if (auto age = liveRefreshAge(r)) {
        // A screen that follows the run: never waits, shows what is heard so far.
        cache.kick(*age);
        auto l = cache.live();
        if (l.devices) found = *l.devices;
        state = discoveryStateJSON(l);
    } else {
        // Only the exact value "1" forces a run ("true" and "01" do not).
        bool force = r.query("refresh") == "1";
        auto snap = cache.get(force);
        found = std::move(snap.devices);
        state =
            json{{"running", false},
                 {"scannedAt", std::chrono::duration_cast<std::chrono::seconds>(snap.at.time_since_epoch()).count()}};
    }
    json devices = json::array();
    for (const auto& d : filterNetworkDevices(found)) {
        devices.push_back({{"ip", d.ip},
                           {"hostname", d.hostname},
                           {"name", d.name},
                           {"model", d.model},
                           {"kinds", d.kinds},
                           {"os", d.os}});
    }
    json out{{"devices", std::move(devices)}, {"addresses", lanAddressesJSON()}};
    for (auto& [k, v] : state.items()) out[k] = v;
    writeJSON(w, out);
}

void apiNetworkEvents(Server& s, const Request&, Response& w) {
    w.status = 200;
    w.set("Content-Type", "text/event-stream");
    w.set("Cache-Control", "no-store");
    w.stream = [&s](StreamWriter& out) {
        auto& cache = discoveryCache(s);
        auto notice = cache.listen();
        AnnounceHold hold(cache);
        using SClock = std::chrono::steady_clock;
        auto send = [&] {
            return out.write("event: discovery\ndata: " + discoveryStateJSON(cache.live()).dump() + "\n\n");
        };
        bool open = send();
        auto lastSent = SClock::now();
        bool pending = false;
        auto nextPing = SClock::now() + s.alivePingInterval;
        while (open) {
            auto until = pending ? std::min(nextPing, lastSent + kNoticeGap) : nextPing;
            int wait = static_cast<int>(
                std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(until - SClock::now()).count()));
            pollfd p[3] = {{out.peerFd(), POLLRDHUP, 0}, {s.quit()->fd(), POLLIN, 0}, {notice->fd(), POLLIN, 0}};
            int n = ::poll(p, 3, wait);
            if (n < 0 && errno != EINTR) break;
            if (out.closed() || s.quitting()) break;
            if (p[2].revents & POLLIN) {
                notice->drain();
                pending = true;
            }
            auto now = SClock::now();
            if (pending && now - lastSent >= kNoticeGap) {
                open = send();
                lastSent = now;
                pending = false;
                nextPing = now + s.alivePingInterval;
            } else if (now >= nextPing) {
                open = out.write(": ping\n\n");
                nextPing = now + s.alivePingInterval;
            }
        }
    };
}

void startWarmUpDiscovery(Server& s, std::chrono::milliseconds delay) {
    // The server lives until the process ends, so the thread may hold it by reference.
    std::thread([&s, delay] {
        if (!s.quit()->sleepFor(delay)) return;  // ending before the warm-up: nothing to warm
        discoveryCache(s).get(true);
    }).detach();
}

}  // namespace vd::app
