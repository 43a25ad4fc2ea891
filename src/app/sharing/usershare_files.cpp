// Samba's usershare folder read directly. `net usershare info` leaves out every share whose
// folder is gone (renamed, moved or deleted), so such a share would vanish from the screens
// while Samba still holds its name; its file in the folder still tells where it pointed.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "file_names.h"
#include "look_path.h"
#include "process.h"
#include "sharing.h"
#include "text.h"
#include "unicode.h"

namespace vd::app {

using namespace std::chrono_literals;

namespace {

constexpr auto kTestparmLimit = 10s;
// Samba reads at most this much of a share file.
constexpr off_t kMaxShareFile = 10 * 1024;
// Characters Samba refuses in the name of a share file (it skips such files).
constexpr std::string_view kBadFileNameChars = "%<>*?|/\\+=;:\",";

bool valueOf(std::string_view line, std::string_view key, std::string_view& value) {
    if (!line.starts_with(key)) return false;
    value = line.substr(key.size());
    return true;
}

std::string_view trimByte(std::string_view s, char c) {
    while (!s.empty() && s.front() == c) s.remove_prefix(1);
    while (!s.empty() && s.back() == c) s.remove_suffix(1);
    return s;
}

}  // namespace

std::optional<UsershareFile> parseUsershareFile(std::string_view text, std::string_view fileName) {
    // Samba's layout is fixed: the version line, then path, comment and access list, and in
    // version 2 the guest flag and (optionally) the share name with its letter case.
    auto lines = splitLines(text);
    if (lines.size() < 4) return std::nullopt;
    bool v2 = lines[0] == "#VERSION 2";
    if (!v2 && lines[0] != "#VERSION 1") return std::nullopt;
    UsershareFile f;
    std::string_view v;
    if (!valueOf(lines[1], "path=", v)) return std::nullopt;
    f.path = trimByte(v, ' ');
    if (!valueOf(lines[2], "comment=", v)) return std::nullopt;
    f.comment = trimByte(trimByte(v, ' '), '"');
    if (!valueOf(lines[3], "usershare_acl=", v)) return std::nullopt;
    f.acl = v;
    f.name = fileName;
    if (v2) {
        if (lines.size() < 5 || !valueOf(lines[4], "guest_ok=", v)) return std::nullopt;
        f.guest = v.starts_with('y');
        if (lines.size() > 5) {
            if (!valueOf(lines[5], "sharename=", v) || !unicodeEqualFold(v, fileName)) return std::nullopt;
            f.name = v;
        }
    }
    if (f.path.empty() || f.path.front() != '/' || f.name.empty()) return std::nullopt;
    return f;
}

std::string usersharePath() {
    std::string testparm = lookPath({"testparm"});
    if (testparm.empty()) return "";
    CmdResult r = runCmdEnv(kTestparmLimit, std::nullopt, testparm, {"-s", "--parameter-name=usershare path"});
    if (!r.ok()) return "";
    auto lines = splitLines(r.out);
    if (lines.empty()) return "";
    std::string dir(trimSpace(lines.front()));
    if (dir.empty() || dir.front() != '/') return "";
    return dir;
}

std::vector<UsershareFile> readUsershareFolder(const std::string& dir) {
    std::vector<UsershareFile> out;
    if (dir.empty()) return out;
    std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
    if (!d) return out;
    // As `net usershare info` without its long form: only this user's own share files.
    const uid_t me = ::geteuid();
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d.get())) {
        std::string_view n = e->d_name;
        if (n == "." || n == ".." || n.starts_with(":tmp")) continue;
        if (n.find_first_of(kBadFileNameChars) != std::string_view::npos || hasControlChar(n)) continue;
        names.emplace_back(n);
    }
    std::sort(names.begin(), names.end());
    for (const auto& n : names) {
        int fd = ::openat(::dirfd(d.get()), n.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        std::string text;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == me && st.st_size <= kMaxShareFile) {
            char buf[4096];
            ssize_t got;
            while (text.size() <= static_cast<std::size_t>(kMaxShareFile) && (got = ::read(fd, buf, sizeof buf)) > 0)
                text.append(buf, static_cast<std::size_t>(got));
        } else {
            ::close(fd);
            continue;
        }
        ::close(fd);
        if (auto f = parseUsershareFile(text, n)) out.push_back(std::move(*f));
    }
    return out;
}

void addSharesWithoutFolder(std::vector<SystemShare>& listed, const std::vector<UsershareFile>& files) {
    for (const auto& f : files) {
        bool known = std::any_of(listed.begin(), listed.end(),
                                 [&](const SystemShare& s) { return unicodeEqualFold(s.name, f.name); });
        // Left out for another cause than a lost folder: not a share Samba serves either.
        if (known || isDir(f.path)) continue;
        SystemShare s;
        s.name = f.name;
        s.path = f.path;
        s.comment = f.comment;
        s.readOnly = f.acl.find(":F") == std::string::npos;
        s.guest = f.guest;
        listed.push_back(std::move(s));
    }
}

}  // namespace vd::app
