#pragma once
// This computer's share list kept for a few seconds: the screens read it often and one run
// of `net` takes a while (share_list.cpp).

#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

#include "lan.h"

namespace vd::app {

inline constexpr std::chrono::seconds kShareListFresh{10};

class ShareList {
public:
    // The last listing while it is fresh, else a new one; callers at the same moment wait for
    // one run of `net`.
    std::vector<SystemShare> cached();
    // The next read lists afresh (a share was made, changed or removed, or may have been).
    void invalidate();

private:
    std::mutex mu_;  // held while listing
    std::vector<SystemShare> list_;
    std::optional<std::chrono::steady_clock::time_point> at_;
};

}  // namespace vd::app
