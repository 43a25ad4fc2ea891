#include "mount_probes.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <condition_variable>
#include <optional>
#include <thread>

namespace vd::app {

// One result, delivered at most once; a look that hangs in the kernel may deliver it long
// after nobody waits, which is why the slot is shared with the looking thread.
struct MountProbes::Slot {
    std::mutex mu;
    std::condition_variable cv;
    std::chrono::steady_clock::time_point started;
    std::optional<bool> ok;
};

std::shared_ptr<MountProbes::Slot> MountProbes::lookAt(const std::string& path) {
    std::lock_guard lock(mu_);
    std::erase_if(pending_, [](const auto& kv) {
        std::lock_guard l(kv.second->mu);
        return kv.second->ok.has_value();
    });
    auto& slot = pending_[path];
    if (slot) return slot;
    slot = std::make_shared<Slot>();
    slot->started = std::chrono::steady_clock::now();
    // Detached: a look that hangs in the kernel keeps only this thread waiting. The file
    // system's size, not the folder's attributes: those the kernel keeps for a while and answers
    // itself, the size is asked of the server every time (a mount that has no size to tell is
    // asked for the folder).
    std::thread([slot, path] {
        struct statvfs fs {};
        bool ok = ::statvfs(path.c_str(), &fs) == 0;
        if (!ok && (errno == ENOSYS || errno == ENOTSUP)) {
            struct stat st {};
            ok = ::stat(path.c_str(), &st) == 0;
        }
        std::lock_guard l(slot->mu);
        slot->ok = ok;
        slot->cv.notify_all();
    }).detach();
    return slot;
}

std::vector<bool> MountProbes::answering(const std::vector<std::string>& paths, std::chrono::milliseconds limit) {
    std::vector<std::shared_ptr<Slot>> slots(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (!paths[i].empty()) slots[i] = lookAt(paths[i]);
    }
    std::vector<bool> up(paths.size(), false);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        auto& slot = slots[i];
        if (!slot) continue;
        std::unique_lock lock(slot->mu);
        slot->cv.wait_until(lock, slot->started + limit, [&] { return slot->ok.has_value(); });
        up[i] = slot->ok.value_or(false);
    }
    return up;
}

}  // namespace vd::app
