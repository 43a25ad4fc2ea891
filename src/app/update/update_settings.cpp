#include "update_settings.h"

#include "text.h"

namespace vd::app {

namespace {

std::string envOrSetting(const char* name, const std::string& setting) {
    std::string v = envOr(name);
    return v.empty() ? setting : v;
}

}  // namespace

UpdateSettings& updateSettings() {
    static UpdateSettings s;
    return s;
}

std::string checkServiceURL() { return envOrSetting(kEnvUpdateURL, updateSettings().checkURL); }
std::string manifestAddress() { return envOrSetting(kEnvManifestURL, updateSettings().manifestURL); }

}  // namespace vd::app
