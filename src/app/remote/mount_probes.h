#pragma once
// Bounded looks at mount points: whether each still answers within a limit, without ever
// holding the caller longer when a stat hangs in the kernel (mount_probes.cpp).

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vd::app {

class MountProbes {
public:
    // Whether each path answered within limit of its look's start; an empty path is skipped
    // (false). A look still hanging from an earlier call is waited on, never started again,
    // so a mount stuck longer than limit counts as lost at once.
    std::vector<bool> answering(const std::vector<std::string>& paths, std::chrono::milliseconds limit);

private:
    struct Slot;
    std::shared_ptr<Slot> lookAt(const std::string& path);

    std::mutex mu_;
    // The looks still hanging, one per mount point: a frozen server's look may hang for
    // minutes while the list is asked again and again, and threads never pile up behind it.
    std::map<std::string, std::shared_ptr<Slot>> pending_;
};

}  // namespace vd::app
