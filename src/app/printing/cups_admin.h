#pragma once
// Changes to this computer's printers: the default, adding a queue, sharing, and every
// lpadmin run, retried with administrator rights when CUPS refuses the user (cups_admin.cpp).

#include <string>
#include <vector>

#include "error.h"

namespace vd::app {

// Runs the command as the user; a refusal by CUPS is retried once with administrator rights.
Status cupsAdmin(const std::string& command, const std::vector<std::string>& args);
Status setDefaultPrinter(const std::string& name);
// info: the printer's description (make and model), shown in place of the queue name.
Status addPrinter(const std::string& name, const std::string& uri, const std::string& connection,
                  const std::string& model, const std::string& info = {});
Status setPrinterShared(const std::string& name, bool on);

}  // namespace vd::app
