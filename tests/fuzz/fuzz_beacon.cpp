// Peer beacon replies from any address on the network, and the round trip through this
// program's own reply: a reply read once, written back and read again is the same peer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "beacon.h"
#include "responder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vd::discovery;
    auto first = parseInfo(ByteView(data, size));
    if (!first) return 0;
    std::string reply = infoReply(*first);
    auto again = parseInfo(ByteView(reinterpret_cast<const std::uint8_t*>(reply.data()), reply.size()));
    if (!again || again->app != first->app || again->name != first->name || again->os != first->os ||
        again->version != first->version || again->port != first->port) {
        std::fprintf(stderr, "beacon round trip changed the peer: %s\n", reply.c_str());
        std::abort();
    }
    return 0;
}
