#pragma once
// The download of a new version: only from the maker's download hosts (every redirect
// checked again), hashed while it is written, and compared with the published size and
// digest before anything else may look at it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "error.h"
#include "update_file.h"
#include "update_settings.h"

namespace vd::app {

inline constexpr std::chrono::minutes kDownloadLimit{30};
inline constexpr std::size_t kDownloadPiece = 262144;
inline constexpr int kMaxRedirects = 5;
inline constexpr std::string_view kElfMagic{
    "\x7f"
    "ELF",
    4};

class Updater;

// What the user reads when a download is not the published file.
inline constexpr std::string_view kDamagedText = "내려받은 파일이 손상되었습니다. 다시 시도하세요.";

// A SHA-256 digest as published: 64 hexadecimal digits of either case.
bool sha256Text(std::string_view s);

// Only https from the maker's and the blog's domains or their "dl." hosts.
bool downloadAllowed(std::string_view address, const UpdateSettings& st);
// The verified file's path in dir, or an error whose text is shown to the user; the
// progress is told to u as the bytes come.
Result<std::string> downloadUpdate(Updater& u, const UpdateFile& f, const std::string& dir);
bool fileStartsWith(const std::string& path, std::string_view prefix);

}  // namespace vd::app
