#pragma once
// This computer's printers through the CUPS command-line tools, the printers and scanners
// discovery found, the program's own test page, and the scanners SANE sees. Its parts have
// their own headers: cups_parse.h, cups_list.h, cups_admin.h, cups_jobs.h, api_printers.h,
// printer_model.h, testpage.h, scanners.h. This one is the folder's registration
// (routes_printing.cpp).

#include "answers.h"
#include "services.h"

namespace vd::app {

void registerPrintingRoutes(Server& s, AppServices& a);

}  // namespace vd::app
