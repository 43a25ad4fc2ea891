#pragma once
// Stand-ins for the CUPS and SANE tools first on PATH. Each records its arguments (one file
// per call, NUL-separated) and answers from files the test writes: DIR/<tool>.out is printed,
// DIR/<tool>.err goes to standard error, DIR/<tool>.rc is the exit status. A tool may take
// a different answer per first argument: DIR/<tool><arg>.out and so on (lpstat-e.out).

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fake_bin.h"

namespace vdtest {

class FakeTools {
public:
    // tools: the names to fake; only these and the basic shell tools are on PATH when
    // onlyThese is set (so a missing tool is really missing).
    explicit FakeTools(std::vector<std::string> tools, bool onlyThese = false) : path_(tmp_.path() / "bin", onlyThese) {
        fs::create_directories(dir() / "bin");
        fs::create_directories(dir() / "calls");
        // Readable and writable by the unprivileged user some tests switch to.
        for (const auto& d : {dir(), dir() / "bin", dir() / "calls"}) ::chmod(d.c_str(), 0777);
        for (const auto& t : tools) add(t);
    }
    FakeTools(const FakeTools&) = delete;
    FakeTools& operator=(const FakeTools&) = delete;

    void add(const std::string& tool, const std::string& extra = "") {
        std::string d = dir().string();
        writeAll(
            dir() / "bin" / tool,
            "#!/bin/sh\n"
            "D='" +
                d +
                "'\n"
                "T='" +
                tool +
                "'\n"
                // Named by time and pid: calls may run at the same time.
                "{ printf '%s\\0' \"$T\" \"$@\"; } > \"$D/calls/$(date +%s%N)-$$\"\n" +
                extra +
                "k=\"$T\"; [ -e \"$D/$T$1.out\" ] || [ -e \"$D/$T$1.rc\" ] || [ -e \"$D/$T$1.err\" ] && k=\"$T$1\"\n"
                "[ -e \"$D/$k.out\" ] && cat \"$D/$k.out\"\n"
                "[ -e \"$D/$k.err\" ] && cat \"$D/$k.err\" >&2\n"
                "[ -e \"$D/$k.rc\" ] && exit \"$(cat \"$D/$k.rc\")\"\n"
                "exit 0\n",
            fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    }
    void answer(const std::string& key, const std::string& out, const std::string& err = "", int rc = 0) {
        writeAll(dir() / (key + ".out"), out);
        writeAll(dir() / (key + ".err"), err);
        writeAll(dir() / (key + ".rc"), std::to_string(rc));
    }
    std::vector<std::vector<std::string>> calls() const {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(dir() / "calls")) files.push_back(e.path());
        std::sort(files.begin(), files.end());
        std::vector<std::vector<std::string>> out;
        for (const auto& f : files) out.push_back(splitNul(readAll(f)));
        return out;
    }
    std::vector<std::vector<std::string>> callsOf(const std::string& tool) const {
        auto all = calls();
        std::vector<std::vector<std::string>> out;
        for (auto& c : all) {
            if (!c.empty() && c[0] == tool) out.emplace_back(c.begin() + 1, c.end());
        }
        return out;
    }
    void clearCalls() {
        for (const auto& e : fs::directory_iterator(dir() / "calls")) fs::remove(e.path());
    }
    const fs::path& dir() const { return tmp_.path(); }

private:
    TempDir tmp_{"vdprn-unit"};
    PathFirst path_;
};

}  // namespace vdtest
