#pragma once
// This computer's printer queues as CUPS lists them, with their states and open jobs
// (cups_list.cpp).

#include <string>
#include <vector>

#include "cups_parse.h"
#include "error.h"

namespace vd::app {

Result<std::vector<Printer>> listPrinters();
std::string cupsDefaultPrinter();
// The name the screen shows for this queue (its printer-info, else the queue name readable).
std::string printerDisplayName(const std::string& name);

}  // namespace vd::app
