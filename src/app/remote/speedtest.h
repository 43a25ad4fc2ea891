#pragma once
// The speed test of a connected share: a test file of random data written, dropped from
// this computer's caches, read back; both speeds in MB/s (speedtest_linux.cpp).

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "answers.h"
#include "connections.h"
#include "error.h"

namespace vd::app {

class Server;

inline constexpr std::size_t kSpeedChunk = 4 * 1024 * 1024;
inline constexpr std::uint64_t kSpeedMin = 16ull * 1024 * 1024;
inline constexpr std::uint64_t kSpeedMax = 512ull * 1024 * 1024;
inline constexpr std::chrono::seconds kSpeedWriteTime{4};
inline constexpr std::string_view kSpeedFilePrefix = ".vandrel-speedtest-";

struct SpeedResult {
    std::uint64_t bytes = 0;
    double writeMBps = 0;
    double readMBps = 0;
};

// One test at a time in the whole program; the test file is removed on every way out.
Result<SpeedResult> speedTest(const std::string& folder, std::chrono::milliseconds writeTime = kSpeedWriteTime);
// A file error turned into the user's sentence.
Error speedError(const Error& e);
// Opens a file for reading with its cached pages dropped; the descriptor, or the error.
Result<int> openNoCache(const std::string& path);
void dropCache(int fd);
// Removes the test file a killed run left behind (only that file, named in a note in the
// configuration folder); true when one was removed.
bool removeSpeedLeftover();
// The same in the background at start, so that a share that does not answer holds nothing.
void startSpeedLeftoverCleanup();

void apiSpeedTest(Server&, const ConnectionSources&, const Request&, Response&);

}  // namespace vd::app
