#include "share_list.h"

#include "usershare.h"

namespace vd::app {

std::vector<SystemShare> ShareList::cached() {
    std::lock_guard lock(mu_);
    auto now = std::chrono::steady_clock::now();
    if (at_ && now - *at_ < kShareListFresh) return list_;
    list_ = listSystemShares();
    at_ = now;
    return list_;
}

void ShareList::invalidate() {
    std::lock_guard lock(mu_);
    at_.reset();
}

}  // namespace vd::app
