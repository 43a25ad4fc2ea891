#pragma once
// Self-update: the check at start (the maker's check service and the launcher manifest),
// the verified download, the hand-over to a small shell script that replaces the AppImage
// and starts the new program, and the routes the page polls and posts; one header per
// concept below.

#include <memory>

#include "api_update.h"
#include "install_kind.h"
#include "update_check.h"
#include "update_download.h"
#include "update_file.h"
#include "update_install.h"
#include "update_manifest.h"
#include "update_settings.h"
#include "updater.h"

namespace vd::app {

class Server;
struct AppServices;

// The routes on u, and the check at start, once, in a background task (left in a.atStart).
// Without u, the program's own: its settings and installation from a.env.
void registerUpdateRoutes(Server& s, AppServices& a, std::shared_ptr<Updater> u = nullptr);

}  // namespace vd::app
