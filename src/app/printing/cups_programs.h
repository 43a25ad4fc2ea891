#pragma once
// Private to the printing folder: the CUPS programs the cups_*.cpp files run, the time one
// question to the scheduler may take, and the small helpers they share.

#include <chrono>
#include <string>
#include <string_view>

#include "process.h"

namespace vd::app {

inline constexpr const char* kLpstat = "lpstat";
inline constexpr const char* kLpoptions = "lpoptions";
inline constexpr const char* kLpadmin = "lpadmin";
inline constexpr const char* kLp = "lp";
inline constexpr const char* kCancel = "cancel";
inline constexpr std::chrono::seconds kOptionsLimit{5};

inline bool contains(std::string_view hay, std::string_view needle) {
    return hay.find(needle) != std::string_view::npos;
}

inline std::string errText(const CmdResult& r) { return r.error ? r.error->message() : std::string(); }

}  // namespace vd::app
