#include "discovery_cache.h"

#include "context.h"
#include "log.h"

namespace vd::app {

namespace {

// The ports every run scans, in this order.
const std::vector<int> kScanPorts = {445, 139, 631, 9100, 515, 548, 80, 443, 8080, 5000, 5001, 8443};

DiscoveryCache::Devices runDiscovery() {
    discovery::Options opts;
    opts.timeout = kDiscoveryTimeout;
    opts.beaconPort = 0;
    opts.scanPorts = kScanPorts;
    opts.keepUnknown = true;
    return discovery::Discover(Context::withTimeout(kDiscoveryDeadline), opts);
}

}  // namespace

DiscoveryCache::DiscoveryCache(Runner run, Now now)
    : run_(run ? std::move(run) : Runner(runDiscovery)),
      now_(now ? std::move(now) : Now([] { return std::chrono::steady_clock::now(); })) {}

DiscoveryCache::Snapshot DiscoveryCache::get(bool force) {
    std::unique_lock lock(mu_);
    if (!force && devices_ && now_() - atSteady_ < kDiscoveryFresh) return {*devices_, at_};
    if (running_) {
        auto run = running_;
        run->cv.wait(lock, [&] { return run->done; });
        return {devices_.value_or(Devices{}), at_};
    }
    auto run = std::make_shared<Run>();
    running_ = run;
    lock.unlock();

    Devices found;
    auto started = std::chrono::steady_clock::now();
    try {
        found = run_();
    } catch (...) {
        // A failed run still ends with a result, so that waiters wake and nothing retries at once.
        found.clear();
    }

    lock.lock();
    devices_ = found;
    atSteady_ = now_();
    at_ = std::chrono::system_clock::now();
    running_.reset();
    run->done = true;
    Snapshot snap{std::move(found), at_};
    lock.unlock();
    run->cv.notify_all();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    logf("네트워크 검색: 장치 {0}개, {1} ms", snap.devices.size(), ms.count());
    return snap;
}

std::optional<DiscoveryCache::Devices> DiscoveryCache::cached() const {
    std::lock_guard lock(mu_);
    return devices_;
}

}  // namespace vd::app
