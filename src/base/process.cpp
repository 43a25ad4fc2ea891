#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include "context.h"
#include "i18n.h"
#include "text.h"

extern char** environ;

namespace vd {

namespace {

constexpr std::string_view kBOM = "\xEF\xBB\xBF";
// Where administrator tools live; Debian leaves both off an ordinary login's PATH, yet
// lpadmin, cupsctl, usermod, ufw and firewall-cmd work there for an ordinary user too.
constexpr std::string_view kSystemDirs[] = {"/usr/sbin", "/sbin"};
constexpr std::string_view kDefaultPath = "/usr/local/bin:/usr/bin:/bin";

// The Debian package that brings each tool the program runs, for the message that names it.
struct ToolPackage {
    std::string_view tool, package;
};
constexpr ToolPackage kToolPackages[] = {
    {"lpadmin", "cups-client"},
    {"lpstat", "cups-client"},
    {"lp", "cups-client"},
    {"lpoptions", "cups-client"},
    {"cupsctl", "cups-client"},
    {"net", "samba-common-bin"},
    {"smbpasswd", "samba-common-bin"},
    {"testparm", "samba-common-bin"},
    {"pdbedit", "samba"},
    {"smbstatus", "samba"},
    {"smbclient", "smbclient"},
    {"gio", "libglib2.0-bin"},
    {"scanimage", "sane-utils"},
    {"simple-scan", "simple-scan"},
    {"zenity", "zenity"},
    {"kdialog", "kdialog"},
    {"xdg-open", "xdg-utils"},
    {"usermod", "passwd"},
    {"systemctl", "systemd"},
    {"pkexec", "pkexec"},
    {"ufw", "ufw"},
    {"firewall-cmd", "firewalld"},
    {"wsdd", "wsdd"},
    {"avahi-daemon", "avahi-daemon"},
    {"ping", "iputils-ping"},
    {"ip", "iproute2"},
    {"arp", "net-tools"},
    {"umount", "mount"},
    {"system-config-printer", "system-config-printer"},
    {"gnome-control-center", "gnome-control-center"},
};
// After the program itself has ended, its leftover children may still hold the output
// pipes open; reading stops after this long so a stray daemon cannot stall the caller.
constexpr auto kDrainAfterExit = std::chrono::seconds(2);

bool isExecutable(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string baseName(const std::string& p) {
    auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::vector<std::string> buildEnv(const Env& extra) {
    // Own environment first, then the extra entries; the last entry of a name wins.
    std::vector<std::string> order;
    std::map<std::string, std::string> byName;
    auto add = [&](std::string entry) {
        auto eq = entry.find('=');
        std::string name = entry.substr(0, eq);
        if (!byName.contains(name)) order.push_back(name);
        byName[name] = std::move(entry);
    };
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) add(*e);
    for (const auto& e : extra) add(e);
    std::vector<std::string> out;
    out.reserve(order.size());
    for (const auto& n : order) out.push_back(byName[n]);
    return out;
}

// Children start with no blocked signals and every handler at its default, whatever
// the calling thread had set up.
void initSpawnAttr(posix_spawnattr_t& attr, short extraFlags) {
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, static_cast<short>(extraFlags | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
}

// argv for posix_spawn: the program's name, then the arguments; store keeps the bytes.
std::vector<char*> argVector(const std::string& program, const std::vector<std::string>& args,
                             std::vector<std::string>& store) {
    store.clear();
    store.push_back(program);
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : store) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

struct Pipe {
    int r = -1, w = -1;
    ~Pipe() {
        if (r >= 0) close(r);
        if (w >= 0) close(w);
    }
};

}  // namespace

std::string lookPath(const std::vector<std::string>& names) { return lookPathUnder(names, ""); }

std::string lookPathUnder(const std::vector<std::string>& names, std::string_view systemRoot) {
    const char* pathEnv = std::getenv("PATH");
    std::string path = pathEnv != nullptr ? pathEnv : std::string(kDefaultPath);
    for (auto dir : kSystemDirs) path += ":" + std::string(systemRoot) + std::string(dir);
    for (const auto& name : names) {
        if (name.empty()) continue;
        if (name.find('/') != std::string::npos) {
            if (isExecutable(name)) return name;
            continue;
        }
        std::size_t start = 0;
        for (;;) {
            auto colon = path.find(':', start);
            std::string dir = path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
            // Empty and relative entries would let the working folder choose the program.
            if (dir.starts_with('/')) {
                std::string full = dir + "/" + name;
                if (isExecutable(full)) return full;
            }
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
    }
    return {};
}

std::string packageFor(std::string_view tool) {
    tool = tool.substr(tool.rfind('/') == std::string_view::npos ? 0 : tool.rfind('/') + 1);
    for (const auto& [t, pkg] : kToolPackages) {
        if (t == tool) return std::string(pkg);
    }
    return {};
}

Error missingProgram(std::string_view program) {
    std::string name(program.substr(program.rfind('/') == std::string_view::npos ? 0 : program.rfind('/') + 1));
    std::string pkg = packageFor(name);
    // No system error number: a missing program is not a missing file of the user's.
    if (pkg.empty())
        return Error::marked(i18n::T("{0} 프로그램이 설치되어 있지 않습니다. 설치한 후 다시 시도하세요.", name),
                             errProgramMissing);
    return Error::marked(
        i18n::T(
            "{0} 프로그램이 설치되어 있지 않습니다. {1} 패키지를 설치한 후 다시 시도하세요. (예: sudo apt install {1})",
            name, pkg),
        errProgramMissing);
}

std::string lookPath(std::initializer_list<std::string_view> names) {
    std::vector<std::string> v;
    for (auto n : names) v.emplace_back(n);
    return lookPath(v);
}

CmdResult runCmd(std::chrono::milliseconds limit, const std::string& program, const std::vector<std::string>& args) {
    return runCmdEnv(limit, std::nullopt, program, args);
}

namespace {

namespace {

// A started program: the ends of its pipes this side keeps, and how it ended.
struct Child {
    pid_t pid = -1;
    Pipe out, err, in;
    bool exited = false;
    int status = 0;

    void reap(int flags) {
        if (exited) return;
        int st = 0;
        if (waitpid(pid, &st, flags) == pid) {
            exited = true;
            status = st;
        }
    }
    void killGroup() const {
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
    }
};

bool openPipe(Pipe& p) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    p.r = fds[0], p.w = fds[1];
    return true;
}

// Starts the program in its own process group with its output on pipes and its input from
// a pipe (when there is input) or /dev/null.
std::optional<Error> spawn(Child& c, const std::string& path, const std::string& program,
                           const std::vector<std::string>& args, const std::optional<Env>& env, bool withInput) {
    if (!openPipe(c.out) || !openPipe(c.err) || (withInput && !openPipe(c.in))) return Error::fromErrno(errno, "pipe");

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (withInput)
        posix_spawn_file_actions_adddup2(&fa, c.in.r, 0);
    else
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, c.out.w, 1);
    posix_spawn_file_actions_adddup2(&fa, c.err.w, 2);
    // Only the three standard streams reach the child: a socket or file of ours opened
    // without close-on-exec (a listening port above all) must not outlive us in it.
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    posix_spawnattr_t attr;
    // Its own process group, so that the deadline kills the program's children too.
    initSpawnAttr(attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);

    std::vector<std::string> argStore;
    auto argv = argVector(program, args, argStore);
    std::vector<std::string> envStore = env ? buildEnv(*env) : std::vector<std::string>{};
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    int rc = posix_spawn(&c.pid, path.c_str(), &fa, &attr, argv.data(), env ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    close(c.out.w), c.out.w = -1;
    close(c.err.w), c.err.w = -1;
    if (withInput) close(c.in.r), c.in.r = -1;
    if (rc != 0) return Error::fromErrno(rc, "fork/exec " + path);
    return std::nullopt;
}

// Hands the input over and closes it. The input is a few lines (a password twice) and fits
// the pipe, so one write never waits on a child that does not read.
void feed(Child& c, const std::string& input) {
    std::string_view left(input);
    while (!left.empty()) {
        ssize_t n = write(c.in.w, left.data(), left.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        left.remove_prefix(static_cast<std::size_t>(n));
    }
    close(c.in.w), c.in.w = -1;
}

// Reads both outputs until they close, or the program has ended and its output drained, or
// the deadline; then makes sure the program has ended (killed at the deadline).
void pump(Child& c, Clock::time_point deadline, CmdResult& res) {
    std::optional<Clock::time_point> drainUntil;
    char buf[16384];
    while (c.out.r >= 0 || c.err.r >= 0) {
        auto now = Clock::now();
        c.reap(WNOHANG);
        if (now >= deadline) {
            // A program that already ended is not timed out, even if a child of its keeps the output open.
            res.timedOut = !c.exited;
            break;
        }
        if (c.exited && !drainUntil) drainUntil = now + kDrainAfterExit;
        if (drainUntil && now >= *drainUntil) break;
        auto until = drainUntil ? std::min(deadline, *drainUntil) : deadline;
        int waitMs = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(until - now).count());
        // Wake at least every 50 ms to notice the program's exit while a child holds the pipes.
        if (!c.exited) waitMs = std::min(waitMs, 50);
        pollfd p[2];
        int n = 0;
        if (c.out.r >= 0) p[n++] = {c.out.r, POLLIN, 0};
        if (c.err.r >= 0) p[n++] = {c.err.r, POLLIN, 0};
        int pr = poll(p, static_cast<nfds_t>(n), std::max(waitMs, 1));
        if (pr < 0 && errno != EINTR) break;
        for (int i = 0; i < n; ++i) {
            if ((p[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            ssize_t got = read(p[i].fd, buf, sizeof buf);
            std::string& dst = p[i].fd == c.out.r ? res.out : res.errOut;
            if (got > 0) {
                dst.append(buf, static_cast<std::size_t>(got));
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                int& fd = p[i].fd == c.out.r ? c.out.r : c.err.r;
                close(fd);
                fd = -1;
            }
        }
    }
    if (res.timedOut) {
        c.killGroup();
        c.reap(0);
    } else if (!c.exited) {
        // Output closed: the program is ending; wait for it within the deadline.
        while (!c.exited && Clock::now() < deadline) {
            c.reap(WNOHANG);
            if (!c.exited) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!c.exited) {
            res.timedOut = true;
            c.killGroup();
            c.reap(0);
        }
    }
}

// The exit status and, for a program that failed, the error: its own words (error output,
// else output), else how it ended.
void finish(const Child& c, const std::string& program, CmdResult& res) {
    if (res.out.starts_with(kBOM)) res.out.erase(0, kBOM.size());
    if (res.timedOut) {
        res.error = Error::plain(i18n::T("작업 시간이 초과되었습니다. ({0})", baseName(program)));
        return;
    }
    const int status = c.status;
    if (WIFEXITED(status)) res.exitStatus = WEXITSTATUS(status);
    if (WIFEXITED(status) && res.exitStatus == 0) return;

    std::string text(trimSpace(res.errOut));
    if (text.empty()) text = std::string(trimSpace(res.out));
    if (text.empty()) {
        if (WIFEXITED(status))
            text = "exit status " + std::to_string(res.exitStatus);
        else if (WIFSIGNALED(status))
            text = std::string("signal: ") + strsignal(WTERMSIG(status));
        else
            text = "exit status unknown";
    }
    res.error = Error::plain(std::move(text));
}

}  // namespace

CmdResult runWithInput(std::chrono::milliseconds limit, const std::optional<Env>& env, const std::string& program,
                       const std::vector<std::string>& args, const std::string* input) {
    CmdResult res;
    if (limit <= std::chrono::milliseconds::zero()) limit = kDefaultCmdLimit;
    const auto deadline = Clock::now() + limit;

    std::string path = lookPath({program});
    if (path.empty()) {
        // No system error number: a missing program is not a missing file of the user's.
        res.error = missingProgram(program);
        return res;
    }
    Child child;
    if (auto e = spawn(child, path, program, args, env, input != nullptr)) {
        res.error = std::move(*e);
        return res;
    }
    if (input) feed(child, *input);
    pump(child, deadline, res);
    finish(child, program, res);
    return res;
}

}  // namespace

CmdResult runCmdEnv(std::chrono::milliseconds limit, const std::optional<Env>& env, const std::string& program,
                    const std::vector<std::string>& args) {
    return runWithInput(limit, env, program, args, nullptr);
}

CmdResult runCmdInput(std::chrono::milliseconds limit, const std::string& program, const std::vector<std::string>& args,
                      const std::string& input) {
    return runWithInput(limit, std::nullopt, program, args, &input);
}

bool isAdmin() { return geteuid() == 0; }

namespace {

Status adminRun(const std::string& script, const std::string* input, std::string* out = nullptr) {
    if (isAdmin()) {
        auto r = runWithInput(kAdminScriptLimit, std::nullopt, "sh", {"-c", script}, input);
        if (r.error) return fail(*r.error);
        if (out) *out = std::move(r.out);
        return {};
    }
    std::string pkexec = lookPath({"pkexec"});
    if (pkexec.empty())
        return fail(Error::plain(i18n::T("관리자 권한이 필요합니다. 터미널에서 sudo로 프로그램을 실행하세요.")));
    auto r = runWithInput(kAdminPromptLimit, std::nullopt, pkexec, {"sh", "-c", script}, input);
    if (!r.error) {
        if (out) *out = std::move(r.out);
        return {};
    }
    std::string text = r.error->message();
    if (text.find("126") != std::string::npos || toLowerAscii(text).find("dismissed") != std::string::npos)
        return fail(cancelError());
    return fail(*r.error);
}

}  // namespace

Status runAsAdmin(const std::string& script, const std::string& reason) {
    (void)reason;  // pkexec shows its own text; the reason is kept for platforms that show one
    return adminRun(script, nullptr);
}

Status runAsAdminInput(const std::string& script, const std::string& reason, const std::string& input) {
    (void)reason;
    return adminRun(script, &input);
}

Result<std::string> runAsAdminOutput(const std::string& script, const std::string& reason) {
    (void)reason;
    std::string out;
    if (auto st = adminRun(script, nullptr, &out); !st) return fail(st.error());
    return out;
}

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
    initSpawnAttr(attr, POSIX_SPAWN_SETSID);
    std::vector<std::string> argStore;
    auto argv = argVector(program, args, argStore);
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
    return fail(Error::plain(baseName(path) + " ended at start (" + how + ")" + (last.empty() ? "" : ": " + last)));
}

std::string shellQuote(std::string_view word) {
    std::string q = "'";
    for (char c : word) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    q += "'";
    return q;
}

}  // namespace vd
