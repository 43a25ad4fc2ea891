#pragma once
// What the stand-in tools of the unit tests share: files read and written whole, a temporary
// folder removed at the end, a folder put first on PATH for the test's life, and the
// NUL-separated argument lists the stand-ins record.

#include <stdlib.h>
#include <unistd.h>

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

// Writes text over p with mode, always readable by group and others (some tests read as
// another user).
inline void writeAll(const fs::path& p, const std::string& text,
                     fs::perms mode = fs::perms::owner_read | fs::perms::owner_write) {
    {
        std::ofstream f(p, std::ios::binary | std::ios::trunc);
        f << text;
    }
    fs::permissions(p, mode | fs::perms::group_read | fs::perms::others_read);
}

// A fresh folder under the temporary directory, named prefix.XXXXXX, removed with its contents.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "vdtest-unit") {
        std::string tmpl = (fs::temp_directory_path() / (prefix + ".XXXXXX")).string();
        dir_ = ::mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return dir_; }

private:
    fs::path dir_;
};

// Puts bin first on PATH (or alone on it, when only is set) and puts PATH back at the end.
class PathFirst {
public:
    explicit PathFirst(const fs::path& bin, bool only = false) {
        const char* old = ::getenv("PATH");
        old_ = old ? old : "";
        std::string path = bin.string() + (only ? std::string() : ":" + old_);
        ::setenv("PATH", path.c_str(), 1);
    }
    ~PathFirst() { ::setenv("PATH", old_.c_str(), 1); }
    PathFirst(const PathFirst&) = delete;
    PathFirst& operator=(const PathFirst&) = delete;

private:
    std::string old_;
};

// The words of a recorded call, each ended by a NUL; a last word without one is dropped.
inline std::vector<std::string> splitNul(const std::string& raw) {
    std::vector<std::string> words;
    std::size_t start = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\0') {
            words.push_back(raw.substr(start, i - start));
            start = i + 1;
        }
    }
    return words;
}

}  // namespace vdtest
