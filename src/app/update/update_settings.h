#pragma once
// The maker's services and the names the update check goes by: the defaults are written
// here and nowhere else; the environment snapshot may replace the two addresses.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "environment.h"

namespace vd::app {

inline constexpr std::string_view kDefaultCheckURL = "https://api.vandrel.app/api/app/check";
inline constexpr std::string_view kDefaultManifestURL =
    "https://dl.vandrel.app/vandrel/downloads/program/launcher.json";
inline constexpr std::string_view kDefaultBlogRoot = "https://vandrel.blog";
inline constexpr std::string_view kDefaultMakerDomain = "vandrel.app";
inline constexpr std::string_view kDefaultBlogDomain = "vandrel.blog";

struct UpdateSettings {
    std::string checkURL{kDefaultCheckURL};        // the check service, path /api/app/check
    std::string manifestURL{kDefaultManifestURL};  // launcher.json on the download server
    std::string blogRoot{kDefaultBlogRoot};        // https, no trailing slash; English under "en/"
    std::string makerDomain{kDefaultMakerDomain};  // pages: itself and every sub-domain
    std::string blogDomain{kDefaultBlogDomain};    // pages: itself only
    // A download slower than this many bytes a second for this long has stalled.
    long stallBytes{1024};
    std::chrono::seconds stallTime{60};
};
// The program's settings: the defaults, with VD_UPDATE_URL and VD_MANIFEST_URL of the snapshot
// replacing the check service's and the manifest's address whole when not empty.
UpdateSettings updateSettingsFrom(const Environment& env);

// The program as the check names it.
inline constexpr std::string_view kUpdateOS = "linux";
inline constexpr std::string_view kUpdateArch = "amd64";
inline constexpr std::string_view kManifestApp = "Vandrel";

// The check service's and the manifest's exchanges: the time limit and the bytes kept.
inline constexpr std::chrono::seconds kCheckLimit{15};
inline constexpr std::size_t kMaxAnswerBytes = 65536;

}  // namespace vd::app
