#pragma once
// How this copy was installed, which decides how it is updated: an AppImage replaces itself,
// a Debian package is updated by the package manager, a source build by building again.

#include <optional>
#include <string>
#include <string_view>

#include "environment.h"

namespace vd::app {

inline constexpr std::string_view kDpkgInfoDir = "/var/lib/dpkg/info";
inline constexpr std::string_view kAppPackage = "vandrel";

enum class InstallKind { AppImage, Package, Source };
struct Installation {
    InstallKind kind = InstallKind::Source;
    std::string package;   // the dpkg package, for Package
    std::string appImage;  // the AppImage file, for AppImage
};
// From the snapshot's APPIMAGE and APPDIR (the AppImage runtime names the file and the image
// it mounted there) and the running program; Updater::installation asks it once.
Installation detectInstallation(const Environment& env);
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

}  // namespace vd::app
