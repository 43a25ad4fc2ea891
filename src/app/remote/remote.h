#pragma once
// Other computers on the network: the computers list from the shared discovery cache,
// another computer's shares, signing in and connecting them, the network shares mounted
// here (lost ones marked) and a speed test on one of them, one header per concept below.
// Handlers are free functions so tests call them without HTTP.

#include "computers.h"
#include "connections.h"
#include "mount_probes.h"
#include "peer_answer.h"
#include "remote_shares.h"
#include "services.h"
#include "share_names.h"
#include "signin.h"
#include "speedtest.h"

namespace vd::app {

// Builds the state this folder keeps for the whole run (share names, mount probes, the secret
// store, the speed tester, the peer responder), gives the server its discovery watch, adds
// this folder's rows of the route table and its work at start to a.atStart.
void registerRemoteRoutes(Server& s, AppServices& a);

}  // namespace vd::app
