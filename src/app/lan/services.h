#pragma once
// The services the program builds once in main/ and hands to every feature's
// registerXxxRoutes: typed, one owner, no lookup by type. What one feature offers another
// (sharing's share list going stale after a fix) is a function here, wired in main/, so
// that the features never include each other. An empty function does nothing.

#include <functional>
#include <memory>
#include <vector>

#include "config.h"
#include "discovery_cache.h"
#include "environment.h"
#include "lan.h"

namespace vd::app {

class Server;

struct AppServices {
    // The one discovery result every screen that lists the network shares.
    std::shared_ptr<DiscoveryCache> discovery = std::make_shared<DiscoveryCache>();
    // Something may have changed this computer's shares (a troubleshooting fix).
    std::function<void()> sharesChanged;
    // Where the LAN facts come from (empty: this computer's own).
    LanSources lan;
    // The process environment and account, read once at start by main (empty in tests that
    // make their own).
    std::shared_ptr<const Environment> env = std::make_shared<const Environment>();
    // The settings, loaded by main before anything is registered (a fresh store in tests).
    std::shared_ptr<ConfigStore> config = std::make_shared<ConfigStore>();
    // Work a registration leaves for the start, once the server listens (the update check,
    // the peer responder), run in the order the registrations left it.
    std::vector<std::function<void(Server&)>> atStart;
};

}  // namespace vd::app
