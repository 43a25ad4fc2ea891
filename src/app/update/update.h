#pragma once
// Self-update: the check at start (the maker's check service and the launcher manifest),
// the verified download, the hand-over to a small shell script that replaces the AppImage
// and starts the new program, and the two routes the page polls and posts.
//
// Downloaded code is only ever started after its size and SHA-256 digest matched what was
// published and its first bytes are an ELF header.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace vd::app {

class Server;
struct Request;
struct Response;

// ---- Settings: the maker's services, defaults written here and nowhere else ----

inline constexpr std::string_view kDefaultCheckURL = "https://api.vandrel.app/api/app/check";
inline constexpr std::string_view kDefaultManifestURL =
    "https://dl.vandrel.app/vandrel/downloads/program/launcher.json";
inline constexpr std::string_view kDefaultBlogRoot = "https://vandrel.blog";
inline constexpr std::string_view kDefaultMakerDomain = "vandrel.app";
inline constexpr std::string_view kDefaultBlogDomain = "vandrel.blog";
// Each replaces its address whole when set and not empty.
inline constexpr const char* kEnvUpdateURL = "VD_UPDATE_URL";
inline constexpr const char* kEnvManifestURL = "VD_MANIFEST_URL";
inline constexpr const char* kEnvAppImage = "APPIMAGE";
// The AppImage runtime names the mounted image the program runs from here.
inline constexpr const char* kEnvAppDir = "APPDIR";
inline constexpr std::string_view kDpkgInfoDir = "/var/lib/dpkg/info";
inline constexpr std::string_view kAppPackage = "vandrel";
// A notice that can be closed comes back at most this often.
inline constexpr std::chrono::hours kNoticeAgain{24};

struct UpdateSettings {
    std::string checkURL{kDefaultCheckURL};        // the check service, path /api/app/check
    std::string manifestURL{kDefaultManifestURL};  // launcher.json on the download server
    std::string blogRoot{kDefaultBlogRoot};        // https, no trailing slash; English under "en/"
    std::string makerDomain{kDefaultMakerDomain};  // pages: itself and every sub-domain
    std::string blogDomain{kDefaultBlogDomain};    // pages: itself only
};
// The settings of the process (tests may change them before a check).
UpdateSettings& updateSettings();
// The addresses actually used: the environment's when set and not empty, else the settings'.
std::string checkServiceURL();
std::string manifestAddress();

// The program as the check names it.
inline constexpr std::string_view kUpdateOS = "linux";
inline constexpr std::string_view kUpdateArch = "amd64";
inline constexpr std::string_view kManifestApp = "Vandrel";

inline constexpr std::chrono::seconds kCheckLimit{15};
inline constexpr std::chrono::minutes kDownloadLimit{30};
inline constexpr std::size_t kMaxAnswerBytes = 65536;
inline constexpr std::size_t kDownloadPiece = 262144;
inline constexpr int kMaxRedirects = 5;
inline constexpr std::chrono::milliseconds kRestartDelay{1500};
inline constexpr std::chrono::milliseconds kManualEndDelay{500};
inline constexpr std::string_view kUpdateFolderPrefix = "vandrel-update-";
inline constexpr std::string_view kKindAppImage = "linux-appimage";

// ---- Records ----

// A published file: from the check service's list, or the manifest's entry for this computer.
struct UpdateFile {
    std::string os;  // "linux", "windows", "macos"
    std::string name;
    std::string url;
    std::int64_t bytes = 0;  // 0 when not published
    std::string sha256;      // hexadecimal, "" when not published

    bool operator==(const UpdateFile&) const = default;
};

struct UpdateInfo {
    bool checked = false;
    bool available = false;
    std::string latest;
    std::string url;
    bool autoInstall = false;  // JSON "auto"

    bool operator==(const UpdateInfo&) const = default;
};

struct UpdateProgress {
    std::string stage;  // "", "downloading", "installing", "restarting", "error"
    std::int64_t received = 0;
    std::int64_t total = 0;
    std::string error;
};

struct UpdatePlan {
    UpdateFile file;
    std::string kind;  // "linux-appimage"
};

struct SiteAnswer {
    std::string latest;
    std::string url;
    std::vector<UpdateFile> downloads;
};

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

// ---- The check ----

// Runs the whole check once and stores the record; never fails.
void checkUpdate();
UpdateInfo currentUpdate();
std::optional<UpdatePlan> currentPlan();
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

// ---- The manifest ----

// Nothing without an error: the server has no manifest (404).
Result<std::optional<LauncherManifest>> fetchManifest(const std::string& address);
Result<LauncherManifest> decodeManifest(std::string_view body);
// The fixed error of a manifest without a file for this computer; test with Error::is.
extern const Sentinel errNoFileForComputer;
Result<UpdateFile> fileFor(const LauncherManifest& m, std::string_view os, std::string_view arch,
                           const std::string& manifestAddress);
bool validVersion(std::string_view v);
// The address with the cache breaker: "?" or "&", "t=" and the seconds since 1970.
std::string cacheBroken(const std::string& address, std::int64_t unixSeconds);

// ---- Download and verification ----

bool downloadAllowed(std::string_view address);
// The verified file's path in dir, or an error whose text is shown to the user.
Result<std::string> downloadUpdate(const UpdateFile& f, const std::string& dir);
bool fileStartsWith(const std::string& path, std::string_view prefix);
void setProgress(const std::function<void(UpdateProgress&)>& change);
UpdateProgress currentProgress();
inline constexpr std::string_view kElfMagic{
    "\x7f"
    "ELF",
    4};

// ---- How this copy was installed ----

enum class InstallKind { AppImage, Package, Source };
struct Installation {
    InstallKind kind = InstallKind::Source;
    std::string package;   // the dpkg package, for Package
    std::string appImage;  // the AppImage file, for AppImage
};
// Decided once, at the first call (the check at start).
const Installation& installation();
Installation detectInstallation();
std::string_view installKindName(InstallKind k);
// /proc/self/exe resolved; "" when unknown.
std::string runningExecutable();
// appImage when it names a regular file that is the running program (exe): the file itself,
// or the image mounted at appDir that exe runs from.
std::optional<std::string> appImageFile(const std::optional<std::string>& appImage,
                                        const std::optional<std::string>& appDir, const std::string& exe);
// The dpkg package that installed exe: the program's own list in infoDir, else dpkg-query
// for a binary under /usr or /opt; "" for none.
std::string dpkgOwner(const std::string& exe, const std::string& infoDir);
// Whether the closable notice is due again, given when it was last shown (seconds since 1970, 0 never).
bool noticeDue(std::int64_t nowSeconds, std::int64_t shownSeconds);

// ---- Install ----

// The AppImage this program runs from: APPIMAGE when it names the running program.
std::optional<std::string> appImagePath();
std::optional<UpdatePlan> makeUpdatePlan(const UpdateFile& f);
std::optional<UpdatePlan> legacyUpdatePlan(const std::vector<UpdateFile>& files);
std::optional<UpdateFile> pickUpdateFile(const std::vector<UpdateFile>& files, std::string_view os,
                                         const std::function<bool(std::string_view lowerName)>& nameTest);
// Download, verify, hand over to the script and end the program 1.5 s later (through end).
Status runUpdate(const UpdatePlan& plan, const std::function<void()>& end);
Status applyUpdate(const UpdatePlan& plan, const std::string& downloaded, const std::string& tempDir);
// The hand-over script: waits for pid to end, moves newPath over appImage, removes tempDir,
// starts the new program. Every path is one single-quoted shell word.
std::string updateScript(long pid, const std::string& newPath, const std::string& appImage, const std::string& tempDir);

// ---- Routes ----

void apiUpdate(Server& s, const Request& r, Response& w);
void apiUpdateInstall(Server& s, const Request& r, Response& w);
// The page showed the closable notice: remembered, so it waits a day before the next.
void apiUpdateSeen(Server& s, const Request& r, Response& w);
// Opens the checked release page in the browser.
void apiUpdatePage(Server& s, const Request& r, Response& w);
void registerUpdateRoutes(Server& s);
// The check in a background task, once (called from startBackgroundTasks).
void startUpdateCheck(Server& s);

// JSON forms (as the routes answer them).
std::string updateStatusJSON();

// Test seams: put the record and plan back to their start, or set them.
void resetUpdateState();
void setUpdateState(const UpdateInfo& info, const std::optional<UpdatePlan>& plan);

}  // namespace vd::app
