#pragma once
// Self-update: the check at start (the maker's check service and the launcher manifest),
// the verified download, the hand-over to a small shell script that replaces the AppImage
// and starts the new program, and the routes the page polls and posts; one header per
// concept below.

#include "api_update.h"
#include "install_kind.h"
#include "update_check.h"
#include "update_download.h"
#include "update_file.h"
#include "update_install.h"
#include "update_manifest.h"
#include "update_settings.h"

namespace vd::app {

class Server;

void registerUpdateRoutes(Server& s);
// The check in a background task, once (called from startBackgroundTasks).
void startUpdateCheck(Server& s);

}  // namespace vd::app
