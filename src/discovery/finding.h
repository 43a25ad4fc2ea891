#pragma once
// One prober's statement about one address: what the merge (merge.h) ranks by priority.

#include <string>
#include <vector>

#include "discovery.h"

namespace vd::discovery {

// One prober's statement about one address.
struct Finding {
    std::string ip{};                    // dotted IPv4 address the statement is about
    std::vector<std::string> aliases{};  // other addresses of the same device (mDNS only)
    bool fromReply = false;              // the device itself answered (mDNS, WSD, beacon); says
                                         // nothing about where it is: a source can be forged
    std::string hostname{};
    int hostPrio = 0;
    std::string name{};
    int namePrio = 0;
    std::string workgroup{};
    std::string model{};
    int modelPrio = 0;
    std::string os{};
    int osPrio = 0;
    std::vector<std::string> kinds{};  // "computer", "printer", "scanner", "vandrel"
    std::vector<Service> services{};   // URL may stay empty: the merge fills it
    std::vector<int> ports{};          // TCP ports that accepted a connection
    bool netbios = false;              // answered a NetBIOS node-status query
    bool mdnsSMB = false;              // announced an SMB service over mDNS
    bool wsdComputer = false;          // answered WS-Discovery as a computer
};

}  // namespace vd::discovery
