#pragma once
// The speed test of a connected share: a test file of random data written, dropped from
// this computer's caches, read back; both speeds in MB/s (speedtest_linux.cpp).

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "answers.h"
#include "connections.h"
#include "environment.h"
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

// One test at a time among the users of one tester (the program has one); the test file is
// removed on every way out, and the one a killed run left behind is found through a note in
// the configuration folder.
class SpeedTester {
public:
    // The note goes in the configuration folder that env names.
    explicit SpeedTester(Environment env);
    Result<SpeedResult> run(const std::string& folder, std::chrono::milliseconds writeTime = kSpeedWriteTime);
    // Removes the test file a killed run left behind (only that file, named in the note);
    // true when one was removed.
    bool removeLeftover();
    // The same in the background unless a test runs, so that a share that does not answer
    // holds nothing; the thread keeps the tester alive.
    static void startLeftoverCleanup(std::shared_ptr<SpeedTester> tester);

private:
    void writeNote(const std::string& file);
    void clearNote();

    std::string notePath() const;

    Environment env_;
    std::mutex running_;  // held for the whole of a test or a cleanup
    std::mutex note_;
};

// A file error turned into the user's sentence.
Error speedError(const Error& e);
// Opens a file for reading with its cached pages dropped; the descriptor, or the error.
Result<int> openNoCache(const std::string& path);
void dropCache(int fd);

void apiSpeedTest(Server&, SpeedTester&, const ConnectionSources&, const Request&, Response&);

}  // namespace vd::app
