// The error box of a fatal start-up failure: zenity, else kdialog, always standard error.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "i18n.h"
#include "log.h"
#include "look_path.h"
#include "msgbox.h"
#include "process.h"

namespace vd::app {

namespace {

// zenity reads its text as Pango markup; escaped, a path with "&" or "<" shows as it is.
std::string markupEscaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

}  // namespace

void showMessageBox(const std::string& title, const std::string& text) {
    std::string line = title + ": " + text + "\n";
    [[maybe_unused]] auto n = ::write(2, line.data(), line.size());
    if (!lookPath({"zenity"}).empty()) {
        runCmdEnv(kMessageBoxLimit, std::nullopt, "zenity",
                  {"--error", "--title=" + title, "--text=" + markupEscaped(text)});
    } else if (!lookPath({"kdialog"}).empty()) {
        runCmdEnv(kMessageBoxLimit, std::nullopt, "kdialog", {"--title", title, "--error", text});
    }
}

void fatalBox(const std::string& message) {
    logLine(message);
    showMessageBox(i18n::T("반드렐"), message);
    std::fflush(nullptr);
    std::_Exit(1);
}

}  // namespace vd::app
