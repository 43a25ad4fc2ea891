#pragma once
// The single-instance probe: asks the program that a state file names whether it runs.

#include <chrono>
#include <optional>
#include <string>

namespace vd::app {

// GET http://127.0.0.1:port/api/ping within limit; the body's first 4096 bytes, or nullopt
// when no answer came or the server there belongs to another account.
std::optional<std::string> fetchPing(int port, std::chrono::milliseconds limit);

}  // namespace vd::app
