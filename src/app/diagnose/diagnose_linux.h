#pragma once
// The checks of this platform: Samba, the sambashare group, the two responders that make
// other computers list this one, CUPS, and the two firewalls.

#include <string>
#include <vector>

#include "diag_item.h"
#include "error.h"
#include "system_facts.h"

namespace vd::app {

// "smb", then "group", "guestmap", "wsdd", "avahi", "cups", "fw" and "firewalld" when each is due.
std::vector<DiagItem> platformDiagnose(const DiagnoseSources& src = {});

// Start Samba and wait until it answers; the message for the user.
Result<std::string> fixSamba(const DiagnoseSources& src);
// Add this account to the sambashare group; it counts after a new login.
Result<std::string> fixShareGroup(const DiagnoseSources& src);

}  // namespace vd::app
