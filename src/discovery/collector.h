#pragma once
// The findings of one discovery run, gathered from every prober's task.

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "finding.h"

namespace vd::discovery {

// The run's findings; shared by every prober task.
//
// Probers that add their findings only at their end may also offer a peek at what they
// have so far; sofar() shows those while the run goes on. The result of the run is made
// from list() alone, so a peek never changes it.
class Collector {
public:
    using Peek = std::function<std::vector<Finding>()>;

    // Keeps a copy; a finding without an address is dropped.
    void add(const Finding& f) {
        if (f.ip.empty()) return;
        std::lock_guard lock(mu_);
        list_.push_back(f);
    }
    std::vector<Finding> list() const {
        std::lock_guard lock(mu_);
        return list_;
    }

    // Registers a peek until the returned guard goes; the guard waits for a peek in progress,
    // so the prober's state may be destroyed right after it.
    class Watch {
    public:
        Watch(Collector& c, Peek p) : c_(c) {
            std::lock_guard lock(c_.peekMu_);
            id_ = ++c_.nextId_;
            c_.peeks_.emplace_back(id_, std::move(p));
        }
        ~Watch() {
            std::lock_guard lock(c_.peekMu_);
            std::erase_if(c_.peeks_, [this](const auto& e) { return e.first == id_; });
        }
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

    private:
        Collector& c_;
        int id_ = 0;
    };

    // What is known now: the added findings, then every peek's.
    std::vector<Finding> sofar() const {
        std::vector<Finding> out = list();
        std::lock_guard lock(peekMu_);
        for (const auto& [id, peek] : peeks_) {
            try {
                for (auto& f : peek())
                    if (!f.ip.empty()) out.push_back(std::move(f));
            } catch (...) {
                // A peek that fails shows nothing; the prober's own end still counts.
            }
        }
        return out;
    }

private:
    mutable std::mutex mu_;
    std::vector<Finding> list_{};
    mutable std::mutex peekMu_;  // held while peeks run, so a Watch can wait for them
    std::vector<std::pair<int, Peek>> peeks_{};
    int nextId_ = 0;
};

}  // namespace vd::discovery
