#pragma once
// The share names as the servers spell them (gvfs writes them in lower case), learnt from
// the listings and mounts of this run (share_names.cpp).

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace vd::app {

class ShareNames {
public:
    // Keeps the spelling of host's share; bounded, so a long session never grows it without end.
    void note(const std::string& host, const std::string& share);
    // The spelling learnt for the share (letter case aside), if any.
    std::optional<std::string> spelling(const std::string& host, const std::string& share) const;

private:
    static constexpr std::size_t kMaxNames = 4096;
    mutable std::mutex mu_;
    std::map<std::string, std::string> byKey_;  // "host/share" in lower case -> the server's spelling
};

}  // namespace vd::app
