#pragma once
// Hearing mDNS announcements and goodbyes between runs (startAnnounceWatch in discovery.h):
// the memory that tells a change from a repeat.

#include <map>
#include <string>

#include "context.h"
#include "mcast.h"

namespace vd::discovery {

// The announcement watch's memory of the services it has heard and who announced each: a
// service new to it (after the first seconds, which the screen's own run covers) or a goodbye
// is a change. A goodbye counts only for a service that was heard, from the host that
// announced it: anyone can say goodbye for records nobody announced.
class AnnounceMemory {
public:
    static constexpr std::size_t kMaxKnown = 4096;
    explicit AnnounceMemory(Clock::time_point started) : started_(started) {}
    enum What { Nothing, New, Goodbye };
    What heard(ByteView packet, IPv4 src, Clock::time_point now);

private:
    Clock::time_point started_;
    std::map<std::string, IPv4> known_;  // service (PTR name > target) -> who announced it
};

}  // namespace vd::discovery
