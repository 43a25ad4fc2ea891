#pragma once
// Administrator rights for the few changes that need them: a shell script built only from
// single-quoted words, run directly when already root, else through pkexec.

#include <chrono>
#include <string>
#include <string_view>

#include "error.h"

namespace vd {

inline constexpr std::chrono::seconds kAdminScriptLimit{60};
inline constexpr std::chrono::seconds kAdminPromptLimit{300};

// Runs a shell script with administrator rights: directly when already root, else through
// pkexec. A dismissed prompt gives cancelError(), which matches errCanceledByUser.
Status runAsAdmin(const std::string& script, const std::string& reason);
// As runAsAdmin, with input on the script's standard input (pkexec passes it through).
Status runAsAdminInput(const std::string& script, const std::string& reason, const std::string& input);
// As runAsAdmin; the script's standard output.
Result<std::string> runAsAdminOutput(const std::string& script, const std::string& reason);
bool isAdmin();

// One word for an administrator script: single-quoted, inner quotes written as '\''.
std::string shellQuote(std::string_view word);

}  // namespace vd
