// The route table of the program and the background work at start: the frame's own and
// every other folder's, each folder offering registerXxxRoutes(Server&).
#include "diagnose.h"
#include "inventory.h"
#include "peer_answer.h"
#include "printing.h"
#include "remote.h"
#include "server.h"
#include "sharing.h"
#include "update.h"

namespace vd::app {

void registerRoutes(Server& s) {
    registerFrameRoutes(s);
    registerRemoteRoutes(s);
    registerSharingRoutes(s);
    registerInventoryRoutes(s);
    registerPrintingRoutes(s);
    registerDiagnoseRoutes(s);
    registerUpdateRoutes(s);
}

// After the server listens and the state file is written: the update check, the warm-up
// discovery 1.5 s later (their folders add their calls here).
void startBackgroundTasks(Server& s) {
    startUpdateCheck(s);
    startPeerAnswer(s);
    startWarmUpDiscovery(s);
    startSpeedLeftoverCleanup();
}

}  // namespace vd::app
