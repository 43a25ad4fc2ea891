// One verified update download (the same downloadUpdate the install uses), measured:
// wall time, throughput and the process's memory before and at its peak.
//   bench_update_download URL NAME BYTES SHA256 DIR
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "update.h"

namespace {

long statusKiB(const char* key) {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s URL NAME BYTES SHA256 DIR\n", argv[0]);
        return 2;
    }
    vd::app::UpdateFile f{"linux", argv[2], argv[1], std::stoll(argv[3]), argv[4]};
    vd::app::Updater u(vd::readEnvironment(), vd::app::UpdateSettings{});
    long before = statusKiB("VmRSS:");
    auto t0 = std::chrono::steady_clock::now();
    auto r = vd::app::downloadUpdate(u, f, argv[5]);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    long peak = statusKiB("VmHWM:");
    if (!r) {
        std::fprintf(stderr, "download failed: %s\n", r.error().message().c_str());
        return 1;
    }
    std::printf("{\"seconds\": %.3f, \"bytes\": %lld, \"rss_before_kib\": %ld, \"rss_peak_kib\": %ld}\n", s,
                static_cast<long long>(u.progress().received), before, peak);
    return 0;
}
