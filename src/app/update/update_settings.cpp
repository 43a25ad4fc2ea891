#include "update_settings.h"

namespace vd::app {

UpdateSettings updateSettingsFrom(const Environment& env) {
    UpdateSettings st;
    if (!env.updateURL.empty()) st.checkURL = env.updateURL;
    if (!env.manifestURL.empty()) st.manifestURL = env.manifestURL;
    return st;
}

}  // namespace vd::app
