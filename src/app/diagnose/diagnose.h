#pragma once
// What stands in the way of sharing: is this computer on a network, does Samba answer, is
// the printing system there, is a firewall in the way, and will other computers list this
// one at all; one header per concept below.

#include "api_diagnose.h"
#include "diag_item.h"
#include "diagnose_linux.h"
#include "firewall.h"
#include "fixes.h"
#include "guest_map.h"
#include "net_check.h"
#include "responders.h"
#include "services.h"
#include "smb_conf.h"
#include "system_facts.h"

namespace vd::app {

class Server;

void registerDiagnoseRoutes(Server& s, AppServices& a);

}  // namespace vd::app
