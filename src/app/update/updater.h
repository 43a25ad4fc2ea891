#pragma once
// The update of this program as one object: its settings, how this copy was installed, what
// the check found and where an install stands. The folder's registration builds the
// program's one and hands it to the check, the install and the routes; tests build their own.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "config.h"
#include "environment.h"
#include "install_kind.h"
#include "update_file.h"
#include "update_settings.h"

namespace vd::app {

// What the check found, as the page reads it.
struct UpdateInfo {
    bool checked = false;
    bool available = false;
    std::string latest;
    std::string url;
    bool autoInstall = false;  // JSON "auto"

    bool operator==(const UpdateInfo&) const = default;
};

// Where an install stands, as the page polls it.
struct UpdateProgress {
    std::string stage;  // "", "downloading", "installing", "restarting", "error"
    std::int64_t received = 0;
    std::int64_t total = 0;
    std::string error;
};

class Updater {
public:
    // settings: updateSettingsFrom(env) for the program, a test's own otherwise; how this copy
    // was installed is judged from env at the first call.
    // config: the program's settings (the install number, the notice); a test's own otherwise.
    Updater(const Environment& env, UpdateSettings settings,
            std::shared_ptr<ConfigStore> config = std::make_shared<ConfigStore>());
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    const UpdateSettings& settings() const { return settings_; }
    ConfigStore& config() const { return *config_; }
    // Decided once, at the first call (the check at start).
    const Installation& installation();

    UpdateInfo info() const;
    std::optional<UpdatePlan> plan() const;
    // The check's record and plan, stored together.
    void setChecked(const UpdateInfo& info, const std::optional<UpdatePlan>& plan);

    UpdateProgress progress() const;
    void changeProgress(const std::function<void(UpdateProgress&)>& change);

    // Tried, never waited for: held while an install request is handled or an install runs.
    bool tryInstallLock();
    void releaseInstallLock() { installing_ = false; }

private:
    const UpdateSettings settings_;
    const std::shared_ptr<ConfigStore> config_;
    const Environment env_;
    std::once_flag detected_;
    Installation installation_;
    mutable std::mutex mu_;
    UpdateInfo info_;
    std::optional<UpdatePlan> plan_;
    UpdateProgress progress_;
    std::atomic<bool> installing_{false};
};

}  // namespace vd::app
