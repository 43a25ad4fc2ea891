#pragma once
// The error box of a program that cannot go on.

#include <chrono>
#include <string>

namespace vd::app {

inline constexpr std::chrono::seconds kMessageBoxLimit{120};

// One line on standard error, then an error box through zenity or kdialog when present.
void showMessageBox(const std::string& title, const std::string& text);
// Logs the message, shows it in an error box and ends the process with status 1.
[[noreturn]] void fatalBox(const std::string& message);

}  // namespace vd::app
