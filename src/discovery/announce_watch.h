#pragma once
// Hearing mDNS announcements and goodbyes between runs (startAnnounceWatch in discovery.h):
// the memory that tells a change from a repeat.

#include <set>
#include <string>

#include "context.h"
#include "mcast.h"

namespace vd::discovery {

// The announcement watch's memory of the services it has heard: a service new to it (after
// the first seconds, which the screen's own run covers) or a goodbye is a change.
class AnnounceMemory {
public:
    explicit AnnounceMemory(Clock::time_point started) : started_(started) {}
    enum What { Nothing, New, Goodbye };
    What heard(ByteView packet, Clock::time_point now);

private:
    Clock::time_point started_;
    std::set<std::string> known_;
};

}  // namespace vd::discovery
