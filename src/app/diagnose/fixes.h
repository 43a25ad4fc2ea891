#pragma once
// The fixes: each goes through the administrator prompt and then looks again, so that a fix
// reports done only when the finding is gone.

#include <functional>
#include <string>
#include <string_view>

#include "error.h"
#include "system_facts.h"

namespace vd::app {

// Mends the finding of that id and looks again; the message for the user, or why not (a
// dismissed prompt: a plain sentence, nothing changed).
Result<std::string> platformFix(const DiagnoseSources& src, std::string_view id);

// Runs script as the administrator; a failure is a sentence for the user.
Status adminFix(const std::string& script);
// Starts and enables a service, then waits until its check passes.
Status startService(const std::string& unit, const std::function<bool()>& running, const std::string& name);

}  // namespace vd::app
