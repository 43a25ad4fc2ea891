#pragma once
// launcher.json: the download server's list of the current version and, per platform, the
// file with its size and SHA-256 digest.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.h"
#include "update_file.h"
#include "update_settings.h"

namespace vd::app {

struct ManifestFile {
    std::string file;
    std::int64_t size = 0;
    std::string sha256;
};

struct LauncherManifest {
    std::string app;
    std::string version;
    std::string date;
    ManifestFile top;                                         // used for windows
    std::vector<std::pair<std::string, ManifestFile>> files;  // platform key -> entry
};

// Nothing without an error: the server has no manifest (404).
Result<std::optional<LauncherManifest>> fetchManifest(const std::string& address);
Result<LauncherManifest> decodeManifest(std::string_view body);
// The fixed error of a manifest without a file for this computer; test with Error::is.
extern const Sentinel errNoFileForComputer;
// The entry for this os and arch, its address resolved against the manifest's and allowed
// by the download rule of st.
Result<UpdateFile> fileFor(const LauncherManifest& m, std::string_view os, std::string_view arch,
                           const std::string& manifestAddress, const UpdateSettings& st);
bool validVersion(std::string_view v);
// A text as a JSON string ("2.8.0" with its quotes, escapes inside), as the maker's values
// appear in errors and the log.
std::string quotedText(std::string_view s);
// The address with the cache breaker: "?" or "&", "t=" and the seconds since 1970.
std::string cacheBroken(const std::string& address, std::int64_t unixSeconds);

}  // namespace vd::app
