#pragma once
// The frame's own routes: ping, the session, the dictionary, the window's alive stream, the
// event stream, the first-run mark, quit, and the desktop's openers.

#include <memory>

#include "answers.h"
#include "config.h"
#include "environment.h"
#include "server.h"

namespace vd::app {

void registerFrameRoutes(Server& s, const Environment& env, std::shared_ptr<ConfigStore> config);

void apiPing(Server& s, const Request& r, Response& w);
void apiSession(Server& s, const ConfigStore& config, const Request& r, Response& w);
void apiI18n(Server& s, const Request& r, Response& w);
void apiAlive(Server& s, const Request& r, Response& w);
// The followed topics' changes as server-sent events, one "event: TOPIC" per change (a burst
// sent together).
void apiEvents(Server& s, const Request& r, Response& w);
void apiFirstRunDone(Server& s, ConfigStore& config, const Request& r, Response& w);
void apiOpenBlog(Server& s, const Request& r, Response& w);
void apiQuit(Server& s, const Request& r, Response& w);
void apiOpen(Server& s, const Request& r, Response& w);
void apiOpenSettings(Server& s, const Environment& env, const Request& r, Response& w);

}  // namespace vd::app
