#pragma once
// Start-up and the end of the program: the options, the single-instance rule through the
// state file, the window at start and the error box.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "environment.h"

namespace vd::app {

inline constexpr std::string_view kStateFileName = ".vandrel.run";
inline constexpr std::chrono::milliseconds kPingProbeLimit{1500};
inline constexpr int kOldInstanceRounds = 100;
inline constexpr std::chrono::milliseconds kOldInstancePause{200};
inline constexpr std::chrono::milliseconds kWindowDelay{300};
inline constexpr std::chrono::seconds kMessageBoxLimit{120};

struct Options {
    bool noBrowser = false;
    bool noTray = false;
    long long afterUpdate = 0;
};

// What parsing asks of main: go on, or end now with this status (usage already printed).
struct ParsedOptions {
    Options options;
    bool exit = false;
    int status = 0;
};
// Options after the program name, with one or two dashes, "-name=value" or "-name value";
// parsing stops at the first word that is not an option.
ParsedOptions parseOptions(const std::vector<std::string>& args, std::string& errorOut);
std::string usage(std::string_view program);

// The state file in the configuration folder of env (configDir).
std::string statePath(const Environment& env);
void writeStateFile(const Environment& env, int port);
void removeStateFile(const Environment& env);
// The port of a running instance found through the state file and GET /api/ping, else 0.
int runningInstancePort(const Environment& env);
// After an update: until the old instance stops answering, at most 100 probes.
void waitOldInstance(const Environment& env, long long afterUpdate);

// The management window at http://127.0.0.1:port/.
void openUI(const Environment& env, int port);

// One line on standard error, then an error box through zenity or kdialog when present.
void showMessageBox(const std::string& title, const std::string& text);
// Logs the message, shows it in an error box and ends the process with status 1.
[[noreturn]] void fatalBox(const std::string& message);

}  // namespace vd::app
