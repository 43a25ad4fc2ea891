#pragma once
// One shared discovery result for every screen that shows what is on the network: kept for
// 90 s, at most one run at a time, later callers waiting for the running one. While a run
// goes on, what it has heard so far is kept beside the result, and every change is told to
// whoever listens, so that the screens draw devices as they come.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "context.h"
#include "discovery.h"

namespace vd::app {

inline constexpr std::chrono::seconds kDiscoveryFresh{90};
inline constexpr std::chrono::seconds kDiscoveryTimeout{5};
inline constexpr std::chrono::seconds kDiscoveryDeadline{8};
// A run asked for by an announcement waits until this long after the last one ended.
inline constexpr std::chrono::milliseconds kAnnounceCalm{3000};
// Whatever the LAN sends, announcements and goodbyes start or cut a run at most this often.
inline constexpr std::chrono::seconds kAnnounceEvery{5};

class DiscoveryCache {
public:
    using Devices = std::vector<discovery::Device>;
    using Progress = std::function<void(const Devices&)>;
    using Runner = std::function<Devices()>;  // one whole discovery run
    // The same, telling what it has so far, and ending early when stop ends.
    using LiveRunner = std::function<Devices(const Progress&, const ContextPtr& stop)>;
    using Now = std::function<std::chrono::steady_clock::time_point()>;

    struct Snapshot {
        Devices devices;
        std::chrono::system_clock::time_point at;  // when that result was taken
    };

    // What a screen shows now: during a run, the devices heard so far over the stored result.
    struct Live {
        std::optional<Devices> devices;  // none: no result yet and nothing heard
        bool running = false;
        std::chrono::system_clock::time_point at{};      // the stored result's time
        std::chrono::system_clock::time_point endsAt{};  // the running run's planned end
        std::uint64_t seq = 0;                           // grows with every change
    };

    // A listener's eventfd, readable after every change; closed when the last copy goes.
    class Notice {
    public:
        Notice();
        ~Notice();
        Notice(const Notice&) = delete;
        Notice& operator=(const Notice&) = delete;
        int fd() const { return fd_; }
        void ring();
        void drain();

    private:
        int fd_ = -1;
    };

    // Without a runner, the real discovery with the options every screen shares.
    explicit DiscoveryCache(Runner run = {}, Now now = {});
    explicit DiscoveryCache(LiveRunner run, Now now = {});
    ~DiscoveryCache();

    // A fresh stored result, else the running discovery's, else a new run's. A forced call
    // that finds a run in progress takes that run's result and starts no other.
    Snapshot get(bool force);
    // Whatever is stored, without starting or waiting for a run; none before the first result.
    std::optional<Devices> cached() const;
    // Never waits: the stored result with what the running run has heard so far.
    Live live() const;
    // Starts a run on a thread of the cache's own unless one runs or the stored result is
    // younger than maxAge (zero: always). True when a run is going on afterwards.
    bool kick(std::chrono::steady_clock::duration maxAge);
    // A host announced or left by mDNS: a new run; an announcement heard during a run asks
    // for one more after it, a goodbye ends the run at once for a new one (the old one may
    // still have the host). Shortly after a run it waits for the rest of kAnnounceCalm, and
    // within kAnnounceEvery of the last announcement acted on, for the rest of that. Returns
    // at once: the waiting is done on a thread of the cache's own, and what arrives meanwhile
    // is folded into the waiting one.
    void announced(bool goodbye);
    // Takes the next announcement's turn: how long it waits for it (zero: at once). Turns are
    // kAnnounceEvery apart on the cache's clock.
    std::chrono::steady_clock::duration announceTurn();
    std::shared_ptr<Notice> listen();
    // Called after every change too (set once, before serving).
    void onChange(std::function<void()> f) { onChange_ = std::move(f); }
    std::size_t listeners() const;

private:
    struct Run {
        bool done = false;
        std::condition_variable cv;
    };
    // Runs the discovery of the run just registered and stores its result.
    Snapshot carryOut(const std::shared_ptr<Run>& run);
    std::shared_ptr<Run> beginLocked();
    void announceLoop(const std::stop_token& stop);
    void notify();

    LiveRunner run_;
    Now now_;
    mutable std::mutex mu_;
    std::optional<Devices> devices_;
    std::optional<Devices> heard_;  // the running run's partial merge
    std::chrono::steady_clock::time_point atSteady_{};
    std::chrono::system_clock::time_point at_{};
    std::chrono::system_clock::time_point endsAt_{};
    std::uint64_t seq_ = 0;
    std::shared_ptr<Run> running_;
    ContextPtr runStop_;                                                 // the running run's
    std::optional<std::chrono::steady_clock::time_point> announceTurn_;  // the last one taken
    bool announcePending_ = false;                                       // an announcement waits to be acted on
    bool announceGoodbye_ = false;                                       // ... and a goodbye was among them
    bool announceBusy_ = false;                                          // announceBg_ is at work
    std::condition_variable_any announceCv_;
    mutable std::mutex listenMu_;
    std::vector<std::weak_ptr<Notice>> listeners_;
    std::function<void()> onChange_;
    std::jthread bg_;          // joined before the rest goes
    std::jthread announceBg_;  // last: stopped and joined first (it may start a run on bg_)
};

}  // namespace vd::app
