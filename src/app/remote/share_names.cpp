#include "share_names.h"

#include <string_view>

#include "text.h"

namespace vd::app {

namespace {

std::string shareKey(std::string_view host, std::string_view share) {
    return toLowerAscii(host) + "/" + toLowerAscii(share);
}

}  // namespace

void ShareNames::note(const std::string& host, const std::string& share) {
    std::lock_guard lock(mu_);
    if (byKey_.size() >= kMaxNames) byKey_.clear();
    byKey_[shareKey(host, share)] = share;
}

std::optional<std::string> ShareNames::spelling(const std::string& host, const std::string& share) const {
    std::lock_guard lock(mu_);
    auto it = byKey_.find(shareKey(host, share));
    if (it == byKey_.end()) return std::nullopt;
    return it->second;
}

}  // namespace vd::app
