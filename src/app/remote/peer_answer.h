#pragma once
// Answering other copies' searches (the peer beacon) for the whole life of the program,
// unless the settings turn it off.

namespace vd::app {

class Server;
// Starts the responder on UDP 8271 with this computer's name and the page's port. A port
// another copy holds (another user of this computer) is logged and the responder skipped.
// Starting it again while it runs does nothing.
void startPeerAnswer(Server& s);

struct Request;
struct Response;
// The switch "let other copies on this network find this one": GET {on}, POST {on: bool};
// takes effect at once either way and is kept in the settings.
void apiFindable(Server& s, const Request& r, Response& w);
void apiSetFindable(Server& s, const Request& r, Response& w);

}  // namespace vd::app
