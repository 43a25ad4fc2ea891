#pragma once
// Answering other copies' searches (the peer beacon) for the whole life of the program,
// unless the settings turn it off (peer_answer.cpp).

#include <memory>
#include <mutex>

#include "answers.h"
#include "config.h"
#include "discovery.h"

namespace vd::app {

class Server;

class PeerAnswer {
public:
    // config: where the switch is kept (answerPeers); a fresh store in tests.
    explicit PeerAnswer(std::shared_ptr<ConfigStore> config = std::make_shared<ConfigStore>())
        : config_(std::move(config)) {}
    ConfigStore& config() const { return *config_; }

    // Starts the responder on UDP 8271 with this computer's name and the page's port. A port
    // another copy holds (another user of this computer) is logged and the responder skipped.
    // Starting it again while it runs does nothing.
    void start(Server& s);

private:
    const std::shared_ptr<ConfigStore> config_;
    std::mutex mu_;
    std::unique_ptr<discovery::BeaconResponder> running_;  // lives as long as this object
};

// The switch "let other copies on this network find this one": GET {on}, POST {on: bool};
// takes effect at once either way (on starts peers when it was off at start) and is kept in
// the settings.
void apiFindable(Server& s, const ConfigStore& config, const Request& r, Response& w);
void apiSetFindable(Server& s, PeerAnswer& peers, const Request& r, Response& w);

}  // namespace vd::app
