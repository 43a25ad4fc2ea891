// NetBIOS node-status answers from any address on the network.
#include <cstddef>
#include <cstdint>

#include "netbios.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vd::discovery::parseNBSTAT(vd::discovery::ByteView(data, size));
    return 0;
}
