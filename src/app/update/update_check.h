#pragma once
// The update check at start: the maker's check service, then the launcher manifest, whose
// version and file win; the service's page decides what the user reads about it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config.h"
#include "error.h"
#include "update_file.h"
#include "update_settings.h"

namespace vd::app {

class Updater;

// The check service's answer.
struct SiteAnswer {
    std::string latest;
    std::string url;
    std::vector<UpdateFile> downloads;
};

// Runs the whole check once and stores the record in u; never fails.
void checkUpdate(Updater& u);

// The install number, made and stored on first use.
std::string installID(ConfigStore& config);
std::optional<SiteAnswer> askUpdateSite(const UpdateSettings& st, const std::string& installId);
bool versionNewer(std::string_view a, std::string_view b);
std::vector<long long> versionParts(std::string_view v);
// The check service's files for this computer that name the version latest.
std::vector<UpdateFile> filesForThisComputer(const std::vector<UpdateFile>& downloads, std::string_view latest);
bool nameHasVersion(std::string_view name, std::string_view version);
// The page rules: the default page, whether a service page may be opened, and the blog's
// English section for every language but Korean.
std::string defaultUpdatePage();
bool pageAllowed(std::string_view url, const UpdateSettings& st);
std::string localizePage(std::string_view url, std::string_view lang, const UpdateSettings& st);
// The check service answer as decoded from at most its first 64 KiB.
Result<SiteAnswer> decodeSiteAnswer(std::string_view body);

}  // namespace vd::app
