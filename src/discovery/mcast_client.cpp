#include "mcast_client.h"

#include <chrono>

namespace vd::discovery {

FetchSlots::Hold FetchSlots::take(McastLink& link) {
    std::unique_lock lock(mu_);
    while (used_ >= max_) {
        if (link.ended()) return Hold();
        cv_.wait_for(lock, std::chrono::milliseconds(20));
    }
    ++used_;
    return Hold(this);
}

void FetchSlots::release() {
    {
        std::lock_guard lock(mu_);
        --used_;
    }
    cv_.notify_one();
}

}  // namespace vd::discovery
