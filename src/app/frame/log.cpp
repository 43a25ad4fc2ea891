#include "log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <mutex>

namespace vd::app {

namespace {

std::mutex logMu;
int logFd = -1;
bool toStderr = true;
long long logSize = 0;  // of the file, as far as this process wrote it

void writeAll(int fd, std::string_view s) {
    while (!s.empty()) {
        ssize_t n = ::write(fd, s.data(), s.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        s.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

bool isTerminal(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode);
}

void setupLog(const std::string& dir) {
    int fd = -1;
    long long size = 0;
    if (!dir.empty()) {
        std::string path = dir + "/" + std::string(kLogFileName);
        // Never through a link, and only into a plain file: what sits there may not be ours.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        struct stat st {};
        if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(fd);
            fd = -1;
        }
        if (fd >= 0) {
            // The log names hosts and accounts: this account's alone, also when an older
            // version left it readable.
            if ((st.st_mode & 077) != 0 && st.st_uid == ::geteuid()) (void)::fchmod(fd, 0600);
            if (st.st_size > kLogMaxBytes) (void)::ftruncate(fd, 0);
            ::fcntl(fd, F_SETFL, O_APPEND);
            size = st.st_size > kLogMaxBytes ? 0 : st.st_size;
        }
    }
    std::lock_guard lock(logMu);
    if (logFd >= 0) ::close(logFd);
    logFd = fd;
    logSize = size;
    toStderr = fd < 0 || isTerminal(2);
}

std::string logStamp(std::string_view message) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &tm);
    std::string line = buf;
    line += message;
    if (line.empty() || line.back() != '\n') line += '\n';
    return line;
}

void logLine(std::string_view message) {
    std::string line = logStamp(message);
    std::lock_guard lock(logMu);
    if (logFd >= 0) {
        // Capped while running too (kLogRunMaxBytes).
        if (logSize + static_cast<long long>(line.size()) > kLogRunMaxBytes && ::ftruncate(logFd, 0) == 0) logSize = 0;
        writeAll(logFd, line);
        logSize += static_cast<long long>(line.size());
    }
    if (toStderr) writeAll(2, line);
}

}  // namespace vd::app
