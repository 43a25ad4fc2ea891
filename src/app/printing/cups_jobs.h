#pragma once
// Jobs on this computer's printers: the test page and whether it reaches the printer, the
// open jobs of a queue, cancelling them (cups_jobs.cpp).

#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace vd::app {

// The CUPS test page; printTestPage writes its own document when it is absent.
inline constexpr std::string_view kCupsTestPage = "/usr/share/cups/data/testprint";
inline constexpr std::string_view kTestPageStem = "vandrel-testpage";

// tmpDir: where the program's own document is written when CUPS has none (the TMPDIR of the
// environment; "" is /tmp).
Status printTestPage(const std::string& name, const std::string& tmpDir);
// Cancels every job of this queue that is not completed.
Status cancelPrinterJobs(const std::string& name);
// The ids of this queue's jobs not yet completed.
std::vector<std::string> openJobs(const std::string& name);
// False only when the printer's address is known and nothing answers there.
bool deviceAnswers(std::string_view uri);

}  // namespace vd::app
