#pragma once
// The device inventory: every device on the local networks that is not a computer, with its
// kind, name, admin page and MAC address, and the actions on a device. Its parts have their
// own headers: net_thing.h, scan.h, things_cache.h, neighbour_tables.h, webprobe.h,
// classify.h, vendor.h, actions.h, api_things.h. This one is the folder's registration
// (routes_inventory.cpp).

#include "answers.h"
#include "services.h"

namespace vd::app {

void registerInventoryRoutes(Server& s, AppServices& a);

}  // namespace vd::app
