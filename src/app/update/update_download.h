#pragma once
// The download of a new version: only from the maker's download hosts (every redirect
// checked again), hashed while it is written, and compared with the published size and
// digest before anything else may look at it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "error.h"
#include "update_file.h"

namespace vd::app {

inline constexpr std::chrono::minutes kDownloadLimit{30};
inline constexpr std::size_t kDownloadPiece = 262144;
inline constexpr int kMaxRedirects = 5;
inline constexpr std::string_view kElfMagic{
    "\x7f"
    "ELF",
    4};

// Where an install stands, as the page polls it.
struct UpdateProgress {
    std::string stage;  // "", "downloading", "installing", "restarting", "error"
    std::int64_t received = 0;
    std::int64_t total = 0;
    std::string error;
};

bool downloadAllowed(std::string_view address);
// The verified file's path in dir, or an error whose text is shown to the user.
Result<std::string> downloadUpdate(const UpdateFile& f, const std::string& dir);
bool fileStartsWith(const std::string& path, std::string_view prefix);
void setProgress(const std::function<void(UpdateProgress&)>& change);
UpdateProgress currentProgress();

}  // namespace vd::app
