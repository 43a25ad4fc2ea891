#pragma once
// Installing a new version on Linux: only for an AppImage in a folder the user may write.
// Downloaded code is only ever started after its size and SHA-256 digest matched what was
// published and its first bytes are an ELF header.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "install_kind.h"
#include "update_file.h"

namespace vd::app {

inline constexpr std::chrono::milliseconds kRestartDelay{1500};
inline constexpr std::string_view kUpdateFolderPrefix = "vandrel-update-";
inline constexpr std::string_view kKindAppImage = "linux-appimage";

// The plan to put f in place of this copy: only for an AppImage (inst) in a folder the user
// may write, and a file whose size and digest were published.
std::optional<UpdatePlan> makeUpdatePlan(const UpdateFile& f, const Installation& inst);
std::optional<UpdatePlan> legacyUpdatePlan(const std::vector<UpdateFile>& files, const Installation& inst);
std::optional<UpdateFile> pickUpdateFile(const std::vector<UpdateFile>& files, std::string_view os,
                                         const std::function<bool(std::string_view lowerName)>& nameTest);
class Updater;

// Download, verify, hand over to the script and end the program 1.5 s later (through end).
Status runUpdate(Updater& u, const UpdatePlan& plan, const std::function<void()>& end);
// Places the downloaded program beside inst's AppImage and starts the hand-over script.
Status applyUpdate(const UpdatePlan& plan, const std::string& downloaded, const std::string& tempDir,
                   const Installation& inst);
// The hand-over script: waits for pid to end, moves newPath over appImage, removes tempDir,
// starts the new program. Every path is one single-quoted shell word.
std::string updateScript(long pid, const std::string& newPath, const std::string& appImage, const std::string& tempDir);

}  // namespace vd::app
