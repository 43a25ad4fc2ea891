#include "install_kind.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "look_path.h"
#include "process.h"
#include "text.h"

namespace vd::app {

namespace {

constexpr std::string_view kSelfExe = "/proc/self/exe";
constexpr std::string_view kDpkgQuery = "dpkg-query";
constexpr auto kDpkgQueryLimit = std::chrono::seconds(5);
constexpr std::size_t kMaxListBytes = 4 << 20;

std::string resolved(const std::string& p) {
    std::error_code ec;
    auto r = std::filesystem::canonical(p, ec);
    return ec ? std::string() : r.string();
}

bool regularFile(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// "samba-common-bin:amd64: /usr/bin/net" -> "samba-common-bin"; several owners: the first.
std::string ownerFromQuery(std::string_view out, std::string_view path) {
    for (const auto& line : splitLines(out)) {
        auto sep = line.rfind(": ");
        if (sep == std::string::npos || trimSpace(std::string_view(line).substr(sep + 2)) != path) continue;
        std::string_view pkg = std::string_view(line).substr(0, sep);
        pkg = pkg.substr(0, pkg.find(','));
        pkg = pkg.substr(0, pkg.find(':'));
        return std::string(trimSpace(pkg));
    }
    return {};
}

}  // namespace

std::string runningExecutable() { return resolved(std::string(kSelfExe)); }

std::optional<std::string> appImageFile(const std::optional<std::string>& appImage,
                                        const std::optional<std::string>& appDir, const std::string& exe) {
    if (!appImage || !appImage->starts_with("/") || !regularFile(*appImage) || exe.empty()) return std::nullopt;
    // The AppImage runtime runs the program from its mounted image, named by APPDIR; a
    // variable inherited from another AppImage names a file that is not this program.
    if (resolved(*appImage) == exe) return appImage;
    if (!appDir || appDir->empty()) return std::nullopt;
    std::string dir = resolved(*appDir);
    if (dir.empty() || dir == "/") return std::nullopt;
    if (exe.starts_with(dir + "/")) return appImage;
    return std::nullopt;
}

std::string dpkgOwner(const std::string& exe, const std::string& infoDir) {
    if (exe.empty()) return {};
    // The program's own list first: one small file, where a package of ours lists the binary.
    for (const auto& name : {std::string(kAppPackage) + ".list", std::string(kAppPackage) + ":amd64.list"}) {
        auto text = readFileText(infoDir + "/" + name, kMaxListBytes);
        if (!text) continue;
        for (const auto& line : splitLines(*text)) {
            if (line == exe) return std::string(kAppPackage);
        }
    }
    // Another package name (a distribution's own) is asked of dpkg, and only for a binary in
    // the folders packages install to: a build in a home folder never costs the query.
    if (!(exe.starts_with("/usr/") || exe.starts_with("/opt/")) || exe.starts_with("/usr/local/")) return {};
    if (lookPath({kDpkgQuery}).empty()) return {};
    auto r = runCmd(kDpkgQueryLimit, std::string(kDpkgQuery), {"-S", exe});
    if (!r.ok()) return {};
    return ownerFromQuery(r.out, exe);
}

Installation detectInstallation(const Environment& env) {
    std::string exe = runningExecutable();
    // Unset and empty are alike; appImageFile refuses an empty name or folder.
    if (auto app = appImageFile(env.appImage, env.appDir, exe)) return {InstallKind::AppImage, {}, *app};
    if (auto pkg = dpkgOwner(exe, std::string(kDpkgInfoDir)); !pkg.empty()) return {InstallKind::Package, pkg, {}};
    return {InstallKind::Source, {}, {}};
}

std::string_view installKindName(InstallKind k) {
    switch (k) {
        case InstallKind::AppImage:
            return "appimage";
        case InstallKind::Package:
            return "package";
        case InstallKind::Source:
            break;
    }
    return "source";
}

}  // namespace vd::app
