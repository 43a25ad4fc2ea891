#pragma once
// The listening socket of the program's server: 127.0.0.1 only.

#include "error.h"

namespace vd::app {

inline constexpr int kFirstPort = 8270;
inline constexpr int kLastPort = 8289;

struct Listener {
    int fd = -1;
    int port = 0;
};
// The first free port of 127.0.0.1:8270-8289, else one the system picks. firstPort and
// lastPort are seams for tests.
Result<Listener> listenLocal(int firstPort = kFirstPort, int lastPort = kLastPort);

}  // namespace vd::app
