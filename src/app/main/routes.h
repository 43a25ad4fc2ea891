#pragma once
// The program's composition root: the only code that knows every feature.

#include "server.h"
#include "services.h"

namespace vd::app {

// Fills in what one feature offers another, and the environment read at start.
AppServices makeServices(std::shared_ptr<const Environment> env, std::shared_ptr<ConfigStore> config);
// The whole table: the frame's routes and every feature's registerXxxRoutes.
void registerRoutes(Server& s, AppServices& services);
// The background work started once serving (the update check, the warm-up discovery).
void startBackgroundTasks(Server& s, AppServices& services);

}  // namespace vd::app
