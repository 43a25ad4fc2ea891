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
// tcpOpen lived here; callers not yet including tcp_probe.h themselves still find it.
#include "tcp_probe.h"

namespace vd {

inline constexpr std::chrono::seconds kDefaultCmdLimit{40};
inline constexpr std::chrono::seconds kAdminScriptLimit{60};
inline constexpr std::chrono::seconds kAdminPromptLimit{300};

struct CmdResult {
    std::string out;             // standard output, a leading UTF-8 byte-order mark removed
    std::string errOut;          // standard error as captured
    std::optional<Error> error;  // none when the program ran and exited with status 0
    int exitStatus = -1;         // the exit status, or -1 when killed, timed out or not started
    bool timedOut = false;
    bool ok() const { return !error.has_value(); }
};

using Env = std::vector<std::string>;  // entries of the form NAME=value

// Runs program (a name on PATH or a full path) with args. limit <= 0 means 40 s. With env,
// the child's environment is this process's followed by the entries (a later one wins).
CmdResult runCmdEnv(std::chrono::milliseconds limit, const std::optional<Env>& env, const std::string& program,
                    const std::vector<std::string>& args);
CmdResult runCmd(std::chrono::milliseconds limit, const std::string& program, const std::vector<std::string>& args);
// As runCmd, with input (a few lines at most) on the program's standard input: the way a
// secret reaches a program without appearing in its argument list.
CmdResult runCmdInput(std::chrono::milliseconds limit, const std::string& program, const std::vector<std::string>& args,
                      const std::string& input);

// Runs a shell script with administrator rights: directly when already root, else through
// pkexec. A dismissed prompt gives cancelError(), which matches errCanceledByUser.
Status runAsAdmin(const std::string& script, const std::string& reason);
// As runAsAdmin, with input on the script's standard input (pkexec passes it through).
Status runAsAdminInput(const std::string& script, const std::string& reason, const std::string& input);
// As runAsAdmin; the script's standard output.
Result<std::string> runAsAdminOutput(const std::string& script, const std::string& reason);
bool isAdmin();

// Starts a program and returns at once; a background task reaps it.
Status startDetached(const std::string& program, const std::vector<std::string>& args);
// As startDetached, but watches the program for grace: one that ends within it with a status
// other than 0 (a browser with no display to draw on, or that refuses its profile or its
// user) is a failure, told with its status and the last line it wrote to standard error.
// One still running after grace, or ended with 0 (handed over to a running copy), is a start.
// Its standard error goes to an unnamed file in tmpDir (the Environment's TMPDIR; /tmp when
// empty), read only when it failed.
Status startWatched(const std::string& program, const std::vector<std::string>& args, std::chrono::milliseconds grace,
                    std::string_view tmpDir = {});

// Full path of the first name found as an executable on PATH, then in /usr/sbin and /sbin
// (or given with a slash); "" if none.
std::string lookPath(std::initializer_list<std::string_view> names);
std::string lookPath(const std::vector<std::string>& names);
// As lookPath, with the system folders taken under systemRoot (a test's stand-in for "/").
std::string lookPathUnder(const std::vector<std::string>& names, std::string_view systemRoot);

// The Debian package that brings a tool the program runs (a name or a path); "" if unknown.
std::string packageFor(std::string_view tool);
// "The {0} program isn't installed. Install the {1} package ..." marked with errProgramMissing.
Error missingProgram(std::string_view program);

// One word for an administrator script: single-quoted, inner quotes written as '\''.
std::string shellQuote(std::string_view word);

}  // namespace vd
