#pragma once
// Programs the program starts and leaves running (a window, a folder, a settings panel), in
// a session of their own so that they outlive it.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace vd {

// Starts a program and returns at once; a background task reaps it.
Status startDetached(const std::string& program, const std::vector<std::string>& args);
// As startDetached, but watches the program for grace: one that ends within it with a status
// other than 0 (a browser with no display to draw on, or that refuses its profile or its
// user) is a failure, told with its status and the last line it wrote to standard error.
// One still running after grace, or ended with 0 (handed over to a running copy), is a start.
// Its standard error goes to an unnamed file in tmpDir (the Environment's TMPDIR; /tmp when
// empty), read only when it failed.
Status startWatched(const std::string& program, const std::vector<std::string>& args, std::chrono::milliseconds grace,
                    std::string_view tmpDir = {});

}  // namespace vd
