// Peer beacon replies from any address on the network.
#include <cstddef>
#include <cstdint>

#include "beacon.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vd::discovery::parseInfo(vd::discovery::ByteView(data, size));
    return 0;
}
