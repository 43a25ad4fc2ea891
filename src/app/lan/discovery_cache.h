#pragma once
// One shared discovery result for every screen that shows what is on the network: kept for
// 90 s, at most one run at a time, later callers waiting for the running one.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "discovery.h"

namespace vd::app {

inline constexpr std::chrono::seconds kDiscoveryFresh{90};
inline constexpr std::chrono::seconds kDiscoveryTimeout{5};
inline constexpr std::chrono::seconds kDiscoveryDeadline{8};

class DiscoveryCache {
public:
    using Devices = std::vector<discovery::Device>;
    using Runner = std::function<Devices()>;  // one whole discovery run
    using Now = std::function<std::chrono::steady_clock::time_point()>;

    struct Snapshot {
        Devices devices;
        std::chrono::system_clock::time_point at;  // when that result was taken
    };

    // Without a runner, the real discovery with the options every screen shares.
    explicit DiscoveryCache(Runner run = {}, Now now = {});

    // A fresh stored result, else the running discovery's, else a new run's. A forced call
    // that finds a run in progress takes that run's result and starts no other.
    Snapshot get(bool force);
    // Whatever is stored, without starting or waiting for a run; none before the first result.
    std::optional<Devices> cached() const;

private:
    struct Run {
        bool done = false;
        std::condition_variable cv;
    };
    Runner run_;
    Now now_;
    mutable std::mutex mu_;
    std::optional<Devices> devices_;
    std::chrono::steady_clock::time_point atSteady_{};
    std::chrono::system_clock::time_point at_{};
    std::shared_ptr<Run> running_;
};

}  // namespace vd::app
