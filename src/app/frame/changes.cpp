#include "changes.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

namespace vd::app {

Changes::Follower::Follower() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
Changes::Follower::~Follower() {
    if (fd_ >= 0) ::close(fd_);
}

void Changes::Follower::add(const std::string& topic) {
    {
        std::lock_guard lock(mu_);
        rung_.insert(topic);
    }
    std::uint64_t one = 1;
    if (fd_ >= 0) (void)!::write(fd_, &one, sizeof one);
}

std::set<std::string> Changes::Follower::take() {
    std::uint64_t n = 0;
    if (fd_ >= 0) (void)!::read(fd_, &n, sizeof n);
    std::lock_guard lock(mu_);
    return std::exchange(rung_, {});
}

Changes::~Changes() { stopWatches(); }

void Changes::stopWatches() {
    std::vector<std::unique_ptr<Running>> stop;
    {
        std::lock_guard lock(mu_);
        stop.swap(running_);
        watches_.clear();
    }
}

void Changes::addWatch(const std::string& topic, Watch watch) {
    std::lock_guard lock(mu_);
    watches_[topic] = std::move(watch);
}

void Changes::ring(const std::string& topic) {
    std::vector<std::shared_ptr<Follower>> all;
    {
        std::lock_guard lock(mu_);
        for (const auto& w : followers_)
            if (auto f = w.lock()) all.push_back(std::move(f));
    }
    for (const auto& f : all) f->add(topic);
}

std::shared_ptr<Changes::Follower> Changes::follow() {
    // The deleter tells the hub, so the last follower stops the watches.
    auto f = std::shared_ptr<Follower>(new Follower, [this](Follower* p) {
        delete p;
        left();
    });
    std::map<std::string, Watch> start;
    {
        std::lock_guard lock(mu_);
        std::erase_if(followers_, [](const auto& w) { return w.expired(); });
        followers_.push_back(f);
        if (count_++ == 0) start = watches_;
    }
    std::vector<std::unique_ptr<Running>> started;
    for (auto& [topic, watch] : start) {
        const std::string name = topic;
        if (auto w = watch([this, name] { ring(name); })) started.push_back(std::move(w));
    }
    if (!started.empty()) {
        std::lock_guard lock(mu_);
        // Everyone may have left meanwhile: then the watches stop right here.
        if (count_ > 0)
            for (auto& w : started) running_.push_back(std::move(w));
    }
    return f;
}

std::size_t Changes::followers() const {
    std::lock_guard lock(mu_);
    return static_cast<std::size_t>(count_);
}

void Changes::left() {
    std::vector<std::unique_ptr<Running>> stop;
    {
        std::lock_guard lock(mu_);
        if (--count_ == 0) stop.swap(running_);
    }
    // Stopped outside the lock: a watch's thread may be ringing just now.
}

Changes::Watch pollingWatch(std::chrono::milliseconds every, std::function<std::string()> read) {
    return [every, read = std::move(read)](Changes::Ring ring) -> std::unique_ptr<Changes::Running> {
        return holdWatch(std::make_unique<std::jthread>([every, read, ring = std::move(ring)](std::stop_token stop) {
            std::mutex m;
            std::condition_variable_any cv;
            std::optional<std::string> last;
            while (!stop.stop_requested()) {
                std::string now;
                try {
                    now = read();
                } catch (...) {
                    // Unreadable this time: compared again next time.
                    now = last.value_or("");
                }
                if (last && now != *last) ring();
                last = std::move(now);
                std::unique_lock lock(m);
                cv.wait_for(lock, stop, every, [] { return false; });
            }
        }));
    };
}

}  // namespace vd::app
