#pragma once
// Whether this computer's Samba file server answers: the sharing screens and the
// troubleshooting checks both ask.

#include <string>
#include <utility>

#include "lan_sources.h"

namespace vd::app {

// Whether Samba answers here, and the sentence that says so.
std::pair<bool, std::string> smbServerEnabled(const LanSources& src = {});
// The same answer for a probe's result.
std::pair<bool, std::string> smbServerAnswer(bool running);

}  // namespace vd::app
