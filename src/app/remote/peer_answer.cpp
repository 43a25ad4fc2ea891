#include "peer_answer.h"

#include <unistd.h>

#include <memory>
#include <string>

#include "config.h"
#include "discovery.h"
#include "log.h"
#include "server.h"

namespace vd::app {

namespace {

constexpr int kBeaconPort = 8271;
constexpr std::string_view kOS = "linux";

std::string computerName() {
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0) return "";
    return host;
}

}  // namespace

void startPeerAnswer(Server& s) {
    if (!configStore().get().answerPeers) {
        logLine("설정에 따라 다른 컴퓨터의 검색에 응답하지 않습니다");
        return;
    }
    discovery::ResponderOptions opts;
    opts.port = kBeaconPort;
    opts.info = [port = s.port()] {
        return discovery::Info{std::string(kAppID), computerName(), std::string(kOS), std::string(kVersion), port};
    };
    // Turned off while running: silent at once, without giving the port back.
    opts.enabled = [] { return configStore().get().answerPeers; };
    auto r = discovery::startBeaconResponder(std::move(opts));
    if (!r) {
        logf("다른 컴퓨터의 검색에 응답할 수 없습니다 (UDP {0}): {1}", kBeaconPort, r.error().message());
        return;
    }
    // Lives until the process ends.
    static std::unique_ptr<discovery::BeaconResponder> running;
    running = std::move(*r);
}

}  // namespace vd::app
