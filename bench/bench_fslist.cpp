// The folder browser on a folder of 100,000 files: GET /api/fs/list?files=1 through the
// server's request path (no socket), next to `ls -U` of the same folder in the same run.
// Each repetition is one call; p50 and p99 are computed over the repetitions.
//
//   bench_fslist --benchmark_repetitions=40 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "process.h"
#include "server.h"
#include "sharing.h"

namespace fs = std::filesystem;

namespace {

constexpr int kEntries = 100000;

const fs::path& folder() {
    static const fs::path dir = [] {
        std::string tmpl = (fs::temp_directory_path() / "vdsh-bench.XXXXXX").string();
        fs::path d = ::mkdtemp(tmpl.data());
        for (int i = 0; i < kEntries; ++i) {
            if (i % 100 == 0) {
                fs::create_directory(d / ("folder " + std::to_string(i)));
            } else {
                std::ofstream(d / ("photo_" + std::to_string(i) + ".jpg")) << "x";
            }
        }
        std::atexit([] { fs::remove_all(folder()); });
        return d;
    }();
    return dir;
}

double percentile(const std::vector<double>& v, double p) {
    std::vector<double> s = v;
    std::sort(s.begin(), s.end());
    if (s.empty()) return 0;
    auto idx = static_cast<std::size_t>(p * static_cast<double>(s.size() - 1) + 0.5);
    return s[std::min(idx, s.size() - 1)];
}

void statistics(benchmark::internal::Benchmark* b) {
    b->ComputeStatistics("p50", [](const std::vector<double>& v) { return percentile(v, 0.50); });
    b->ComputeStatistics("p99", [](const std::vector<double>& v) { return percentile(v, 0.99); });
    b->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
}

void BM_FsListFiles(benchmark::State& state) {
    vd::app::Server srv;
    vd::app::AppServices services;
    vd::app::registerSharingRoutes(srv, services);
    vd::app::Request r;
    r.method = "GET";
    r.path = "/api/fs/list";
    r.rawQuery = "files=1&path=" + folder().string();
    r.target = r.path + "?" + r.rawQuery;
    r.peer = "127.0.0.1";
    r.headers = {{"host", "127.0.0.1:8270"}};
    for (auto _ : state) {
        vd::app::Response w;
        srv.serve(r, w);
        if (w.status != 200) state.SkipWithError("listing failed");
        benchmark::DoNotOptimize(w.body.data());
    }
}
BENCHMARK(BM_FsListFiles)->Apply(statistics);

void BM_LsU(benchmark::State& state) {
    const std::string dir = folder().string();
    for (auto _ : state) {
        auto res = vd::runCmd(std::chrono::seconds(30), "ls", {"-U", dir});
        if (!res.ok()) state.SkipWithError("ls failed");
        benchmark::DoNotOptimize(res.out.data());
    }
}
BENCHMARK(BM_LsU)->Apply(statistics);

}  // namespace
