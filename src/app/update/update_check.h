#pragma once
// The update check at start: the maker's check service, then the launcher manifest, whose
// version and file win; the service's page decides what the user reads about it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "update_file.h"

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

// The check service's answer.
struct SiteAnswer {
    std::string latest;
    std::string url;
    std::vector<UpdateFile> downloads;
};

// Runs the whole check once and stores the record; never fails.
void checkUpdate();
UpdateInfo currentUpdate();
std::optional<UpdatePlan> currentPlan();
// Test seams: put the record and plan back to their start, or set them.
void resetUpdateState();
void setUpdateState(const UpdateInfo& info, const std::optional<UpdatePlan>& plan);

// The install number, made and stored on first use.
std::string installID();
std::optional<SiteAnswer> askUpdateSite();
bool versionNewer(std::string_view a, std::string_view b);
std::vector<long long> versionParts(std::string_view v);
// The check service's files for this computer that name the version latest.
std::vector<UpdateFile> filesForThisComputer(const std::vector<UpdateFile>& downloads, std::string_view latest);
bool nameHasVersion(std::string_view name, std::string_view version);
// The page rules: the default page, whether a service page may be opened, and the blog's
// English section for every language but Korean.
std::string defaultUpdatePage();
bool pageAllowed(std::string_view url);
std::string localizePage(std::string_view url, std::string_view lang);
// The check service answer as decoded from at most its first 64 KiB.
Result<SiteAnswer> decodeSiteAnswer(std::string_view body);

}  // namespace vd::app
