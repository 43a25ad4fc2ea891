#pragma once
// The devices screen's list (api_things.cpp).

#include "answers.h"
#include "discovery_cache.h"
#include "things_cache.h"

namespace vd::app {

// With live=1 never waits: the finished list, or during a scan (started when needed) what
// discovery has heard so far with "running" and the run's end.
void apiThings(Server&, ThingsCache&, DiscoveryCache*, const Request&, Response&);

}  // namespace vd::app
