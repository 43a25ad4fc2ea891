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
    bool version = false;  // --version: print versionText() rather than the usage
};
// Options after the program name, with one or two dashes, "-name=value" or "-name value";
// parsing stops at the first word that is not an option.
ParsedOptions parseOptions(const std::vector<std::string>& args, std::string& errorOut);
// The usage in the active language (i18n::Init first).
std::string usage(std::string_view program);
// "Vandrel 2.7.0" and a newline.
std::string versionText();

}  // namespace vd::app
