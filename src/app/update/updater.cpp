#include "updater.h"

#include <utility>

namespace vd::app {

Updater::Updater(const Environment& env, UpdateSettings settings, std::shared_ptr<ConfigStore> config)
    : settings_(std::move(settings)), config_(std::move(config)), env_(env) {}

const Installation& Updater::installation() {
    std::call_once(detected_, [this] { installation_ = detectInstallation(env_); });
    return installation_;
}

UpdateInfo Updater::info() const {
    std::lock_guard lock(mu_);
    return info_;
}

std::optional<UpdatePlan> Updater::plan() const {
    std::lock_guard lock(mu_);
    return plan_;
}

void Updater::setChecked(const UpdateInfo& info, const std::optional<UpdatePlan>& plan) {
    std::lock_guard lock(mu_);
    info_ = info;
    plan_ = plan;
}

UpdateProgress Updater::progress() const {
    std::lock_guard lock(mu_);
    return progress_;
}

void Updater::changeProgress(const std::function<void(UpdateProgress&)>& change) {
    std::lock_guard lock(mu_);
    change(progress_);
}

bool Updater::tryInstallLock() {
    bool expected = false;
    return installing_.compare_exchange_strong(expected, true);
}

}  // namespace vd::app
