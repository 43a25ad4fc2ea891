#pragma once
// Stand-ins for the CUPS and SANE tools first on PATH. Each records its arguments (one file
// per call, NUL-separated) and answers from files the test writes: DIR/<tool>.out is printed,
// DIR/<tool>.err goes to standard error, DIR/<tool>.rc is the exit status. A tool may take
// a different answer per first argument: DIR/<tool><arg>.out and so on (lpstat-e.out).

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vdtest {

namespace fs = std::filesystem;

inline std::string readAll(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline void writeAll(const fs::path& p, const std::string& text,
                     fs::perms mode = fs::perms::owner_read | fs::perms::owner_write) {
    {
        std::ofstream f(p, std::ios::binary | std::ios::trunc);
        f << text;
    }
    fs::permissions(p, mode | fs::perms::group_read | fs::perms::others_read);
}

class FakeTools {
public:
    // tools: the names to fake; only these and the basic shell tools are on PATH when
    // onlyThese is set (so a missing tool is really missing).
    explicit FakeTools(std::vector<std::string> tools, bool onlyThese = false) {
        std::string tmpl = (fs::temp_directory_path() / "vdprn-unit.XXXXXX").string();
        dir_ = ::mkdtemp(tmpl.data());
        fs::create_directories(dir_ / "bin");
        fs::create_directories(dir_ / "calls");
        // Readable and writable by the unprivileged user some tests switch to.
        for (const auto& d : {dir_, dir_ / "bin", dir_ / "calls"}) ::chmod(d.c_str(), 0777);
        for (const auto& t : tools) add(t);
        const char* old = ::getenv("PATH");
        oldPath_ = old ? old : "";
        std::string path = (dir_ / "bin").string() + (onlyThese ? "" : ":") + (onlyThese ? std::string() : oldPath_);
        ::setenv("PATH", path.c_str(), 1);
    }
    ~FakeTools() {
        ::setenv("PATH", oldPath_.c_str(), 1);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    FakeTools(const FakeTools&) = delete;
    FakeTools& operator=(const FakeTools&) = delete;

    void add(const std::string& tool, const std::string& extra = "") {
        std::string d = dir_.string();
        writeAll(
            dir_ / "bin" / tool,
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
        writeAll(dir_ / (key + ".out"), out);
        writeAll(dir_ / (key + ".err"), err);
        writeAll(dir_ / (key + ".rc"), std::to_string(rc));
    }
    std::vector<std::vector<std::string>> calls() const {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(dir_ / "calls")) files.push_back(e.path());
        std::sort(files.begin(), files.end());
        std::vector<std::vector<std::string>> out;
        for (const auto& f : files) {
            std::string raw = readAll(f);
            std::vector<std::string> args;
            std::size_t start = 0;
            for (std::size_t i = 0; i < raw.size(); ++i) {
                if (raw[i] == '\0') {
                    args.push_back(raw.substr(start, i - start));
                    start = i + 1;
                }
            }
            out.push_back(args);
        }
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
        for (const auto& e : fs::directory_iterator(dir_ / "calls")) fs::remove(e.path());
    }
    const fs::path& dir() const { return dir_; }

private:
    fs::path dir_;
    std::string oldPath_;
};

}  // namespace vdtest
