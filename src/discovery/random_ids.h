#pragma once
// Random ids for the probers' messages, from the system's secure source.

#include <cstdint>
#include <string>

namespace vd::discovery {

// A random version 4 UUID, lower-case 8-4-4-4-12.
std::string newUUID();
// A random message id, never 0.
std::uint16_t randUint16();

}  // namespace vd::discovery
