#pragma once
// The check that does not depend on the platform: is this computer on a local network.

#include <vector>

#include "diag_item.h"
#include "system_facts.h"

namespace vd::app {

// The "net" item.
std::vector<DiagItem> commonDiagnose(const DiagnoseSources& src = {});

}  // namespace vd::app
