#pragma once
// The one way the program runs other programs: an argument vector (never a shell, except
// the administrator scripts built from quoted words), a deadline, standard input from the
// null device, both outputs captured, and the whole process group killed at the deadline.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace vd {

inline constexpr std::chrono::seconds kDefaultCmdLimit{40};

struct CmdResult {
    std::string out;             // standard output, a leading UTF-8 byte-order mark removed
    std::string errOut;          // standard error as captured
    std::optional<Error> error;  // none when the program ran and exited with status 0
    int exitStatus = -1;         // the exit status, or -1 when killed, timed out or not started
    bool timedOut = false;
    bool ok() const { return !error.has_value(); }
};

using ChildEnv = std::vector<std::string>;  // entries of the form NAME=value

// Runs program (a name on PATH or a full path) with args. limit <= 0 means 40 s. With env,
// the child's environment is this process's followed by the entries (a later one wins).
CmdResult runCmdEnv(std::chrono::milliseconds limit, const std::optional<ChildEnv>& env, const std::string& program,
                    const std::vector<std::string>& args);
CmdResult runCmd(std::chrono::milliseconds limit, const std::string& program, const std::vector<std::string>& args);
// As runCmd, with input (a few lines at most) on the program's standard input: the way a
// secret reaches a program without appearing in its argument list.
CmdResult runCmdInput(std::chrono::milliseconds limit, const std::string& program, const std::vector<std::string>& args,
                      const std::string& input);

}  // namespace vd
