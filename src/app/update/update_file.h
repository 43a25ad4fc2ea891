#pragma once
// A published file of a new version, and the plan to install one on this computer.

#include <cstdint>
#include <string>

namespace vd::app {

// From the check service's list, or the manifest's entry for this computer.
struct UpdateFile {
    std::string os;  // "linux", "windows", "macos"
    std::string name;
    std::string url;
    std::int64_t bytes = 0;  // 0 when not published
    std::string sha256;      // hexadecimal, "" when not published

    bool operator==(const UpdateFile&) const = default;
};

struct UpdatePlan {
    UpdateFile file;
    std::string kind;  // "linux-appimage"
};

}  // namespace vd::app
