// Programs started and left running: the browser window, the file manager, a settings panel.

#include "detached.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "child_spawn.h"
#include "context.h"
#include "look_path.h"
#include "text.h"

extern char** environ;

namespace vd {

namespace {

// Starts program in a session of its own with standard input and output on /dev/null and
// standard error on errFd (or /dev/null when it is -1).
Result<pid_t> spawnInOwnSession(const std::string& path, const std::string& program,
                                const std::vector<std::string>& args, int errFd) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    if (errFd < 0)
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&fa, errFd, 2);
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    posix_spawnattr_t attr;
    // A window the user keeps must not die with the program's process group.
    detail::initSpawnAttr(attr, POSIX_SPAWN_SETSID);
    std::vector<std::string> argStore;
    auto argv = detail::argVector(program, args, argStore);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, path.c_str(), &fa, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return fail(Error::fromErrno(rc, "fork/exec " + path));
    return pid;
}

}  // namespace

Status startDetached(const std::string& program, const std::vector<std::string>& args) {
    std::string path = lookPath({program});
    if (path.empty()) return fail(missingProgram(program));
    auto pid = spawnInOwnSession(path, program, args, -1);
    if (!pid) return fail(pid.error());
    std::thread([pid = *pid] {
        int st = 0;
        while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

Status startWatched(const std::string& program, const std::vector<std::string>& args, std::chrono::milliseconds grace,
                    std::string_view tmpDir) {
    std::string path = lookPath({program});
    if (path.empty()) return fail(missingProgram(program));
    // Standard error goes to an unnamed file, not a pipe: a browser that outlives this
    // process (a second start ends at once) must not die writing to a closed pipe.
    std::string tmpl = std::string(tmpDir.empty() ? "/tmp" : tmpDir) + "/vandrel-start-XXXXXX";
    int errFd = mkostemp(tmpl.data(), O_CLOEXEC | O_APPEND);
    if (errFd < 0) return fail(Error::fromErrno(errno, "mkstemp " + tmpl));
    unlink(tmpl.c_str());
    auto spawned = spawnInOwnSession(path, program, args, errFd);
    if (!spawned) {
        close(errFd);
        return fail(spawned.error());
    }
    const pid_t pid = *spawned;
    const auto deadline = Clock::now() + grace;
    int st = 0;
    pid_t done = 0;
    while ((done = waitpid(pid, &st, WNOHANG)) == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (done == 0) {
        // Still running: it is the user's window now; reap it whenever it ends.
        close(errFd);
        std::thread([pid] {
            int s = 0;
            while (waitpid(pid, &s, 0) < 0 && errno == EINTR) {
            }
        }).detach();
        return {};
    }
    // Ended: only the tail matters (the last complaint).
    std::string tail;
    off_t size = lseek(errFd, 0, SEEK_END);
    if (size > 0) {
        off_t from = size > 4096 ? size - 4096 : 0;
        tail.resize(static_cast<size_t>(size - from));
        ssize_t n = pread(errFd, tail.data(), tail.size(), from);
        tail.resize(n > 0 ? static_cast<size_t>(n) : 0);
    }
    close(errFd);
    if (done > 0 && WIFEXITED(st) && WEXITSTATUS(st) == 0) return {};
    std::string last;
    for (auto line : splitLines(tail)) {
        auto t = trimSpace(line);
        if (!t.empty()) last = std::string(t);
    }
    if (last.size() > 300) last = last.substr(0, 300);
    std::string how = done > 0 && WIFSIGNALED(st) ? "signal " + std::to_string(WTERMSIG(st))
                      : done > 0                  ? "exit status " + std::to_string(WEXITSTATUS(st))
                                                  : "lost";
    return fail(
        Error::plain(detail::baseName(path) + " ended at start (" + how + ")" + (last.empty() ? "" : ": " + last)));
}

}  // namespace vd
