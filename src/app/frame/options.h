#pragma once
// The program's command line: --no-browser, --no-tray, --after-update.

#include <string>
#include <string_view>
#include <vector>

namespace vd::app {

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

}  // namespace vd::app
