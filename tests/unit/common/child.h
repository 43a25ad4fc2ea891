#pragma once
// Running a piece of a test in a forked child, as an ordinary user.

#include <gtest/gtest.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace vdtest {

// Runs fn in a child that gives up root (for nobody, 65534) when it has it; answers what fn
// returned. The child must end well.
inline std::string inChildAsUser(const std::function<std::string()>& fn) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (geteuid() == 0 && (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)) _exit(90);
        std::string msg = fn();
        if (write(fds[1], msg.data(), msg.size()) < 0) _exit(91);
        _exit(0);
    }
    close(fds[1]);
    std::string got;
    char buf[512];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "child status " << st;
    return got;
}

}  // namespace vdtest
