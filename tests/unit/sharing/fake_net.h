#pragma once
// A stand-in `net` first on PATH: it records every call's arguments (NUL-separated, one
// file per call), prints a prepared `usershare info` listing, and fails on request.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fake_bin.h"
#include "sharing.h"

namespace vdtest {

class FakeNet {
public:
    FakeNet() {
        fs::create_directories(tmp_.path() / "bin");
        fs::create_directories(tmp_.path() / "calls");
        writeAll(tmp_.path() / "listing", "");
        std::string d = tmp_.path().string();
        writeAll(tmp_.path() / "bin" / "net",
                 "#!/bin/sh\n"
                 "D='" +
                     d +
                     "'\n"
                     "n=$(ls \"$D/calls\" | wc -l)\n"
                     "printf '%s\\0' \"$@\" > \"$D/calls/$(printf %04d \"$n\")\"\n"
                     "[ \"$1\" = -- ] && shift\n"
                     "case \"$2\" in\n"
                     "info) [ -e \"$D/fail_info\" ] && { echo 'info failed' >&2; exit 255; }; "
                     "[ -e \"$D/partial_info\" ] && { cat \"$D/listing\"; echo 'not well formed' >&2; "
                     "exit 255; }; [ -n \"$3\" ] && { awk "
                     "-v n=\"$3\" '$0==\"[\"n\"]\"{p=1;print;next} /^\\[/{p=0} p' \"$D/listing\"; exit 0; }; cat "
                     "\"$D/listing\";;\n"
                     "add) [ -e \"$D/fail_add\" ] && { echo 'add refused' >&2; exit 255; };;\n"
                     "delete) [ -e \"$D/fail_delete\" ] && { echo 'delete refused' >&2; exit 255; };;\n"
                     "esac\n"
                     "exit 0\n");
        ::chmod((tmp_.path() / "bin" / "net").c_str(), 0755);
        // Samba's configuration, asked for the usershare folder, names one of ours.
        fs::create_directories(tmp_.path() / "usershares");
        writeAll(tmp_.path() / "bin" / "testparm",
                 "#!/bin/sh\n"
                 "[ -e '" +
                     d +
                     "/fail_testparm' ] && exit 1\n"
                     "echo 'Load smb config files from /nonexistent' >&2\n"
                     "[ \"$2\" = '--parameter-name=usershare path' ] && cat '" +
                     d +
                     "/usershare_path'\n"
                     "exit 0\n");
        ::chmod((tmp_.path() / "bin" / "testparm").c_str(), 0755);
        writeAll(tmp_.path() / "usershare_path", (tmp_.path() / "usershares").string() + "\n");
    }
    void listing(const std::string& text) { writeAll(tmp_.path() / "listing", text); }
    void failOn(const std::string& action) { writeAll(tmp_.path() / ("fail_" + action), ""); }
    // A file in the usershare folder, as `net usershare add` writes it.
    void shareFile(const std::string& fileName, const std::string& text) {
        writeAll(tmp_.path() / "usershares" / fileName, text);
    }
    fs::path usershares() const { return tmp_.path() / "usershares"; }
    // What the configuration answers for the folder (a line of its own).
    void usersharePathAnswer(const std::string& text) { writeAll(tmp_.path() / "usershare_path", text); }
    // `info` prints the listing, then complains about one share and exits 255, as Samba
    // does when the share it reads last has lost its folder.
    void partialInfo() { writeAll(tmp_.path() / "partial_info", ""); }
    // Every call so far, each as its argument vector.
    std::vector<std::vector<std::string>> calls() const {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(tmp_.path() / "calls")) files.push_back(e.path());
        std::sort(files.begin(), files.end());
        std::vector<std::vector<std::string>> out;
        for (const auto& f : files) out.push_back(splitNul(readAll(f)));
        return out;
    }
    // Calls whose action (after "--" and "usershare") is the given one.
    std::size_t count(const std::string& action) const {
        std::size_t n = 0;
        for (const auto& c : calls()) n += c.size() > 2 && c[2] == action;
        return n;
    }
    const fs::path& dir() const { return tmp_.path(); }

private:
    TempDir tmp_{"vdsh-unit"};
    PathFirst path_{tmp_.path() / "bin"};
};

}  // namespace vdtest
