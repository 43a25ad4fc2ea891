#pragma once
// Answering other copies' searches (the peer beacon) for the whole life of the program,
// unless the settings turn it off.

namespace vd::app {

class Server;
// Starts the responder on UDP 8271 with this computer's name and the page's port. A port
// another copy holds (another user of this computer) is logged and the responder skipped.
void startPeerAnswer(Server& s);

}  // namespace vd::app
