#include "update_settings.h"

#include "text.h"

namespace vd::app {

namespace {

std::string envOrSetting(const char* name, const std::string& setting) {
    std::string v = envOr(name);
    return v.empty() ? setting : v;
}

}  // namespace

std::string checkServiceURL(const UpdateSettings& st) { return envOrSetting(kEnvUpdateURL, st.checkURL); }
std::string manifestAddress(const UpdateSettings& st) { return envOrSetting(kEnvManifestURL, st.manifestURL); }

}  // namespace vd::app
