#pragma once
// Turning the run's findings into ranked devices.

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "discovery.h"
#include "finding.h"
#include "netinfo.h"

namespace vd::discovery {

// One device while the merge runs.
struct DevAcc {
    std::string ip;
    std::string hostname;
    int hostPrio = 0;
    std::string name;
    int namePrio = 0;
    std::string workgroup;
    std::string model;
    int modelPrio = 0;
    std::string os;
    int osPrio = 0;
    std::set<std::string> strong;
    std::vector<Service> services;
    std::set<int> ports;
    bool netbios = false;
    bool mdnsSMB = false;
    bool wsdComputer = false;

    void absorb(const Finding& f);
    // The device and whether to keep it.
    std::pair<Device, bool> finish(bool self, bool keepUnknown) const;
};

// Devices one merged list holds at most: the first by rank and address.
inline constexpr std::size_t kMaxMergedDevices = 1024;

std::vector<Device> mergeFindingsOpt(const std::vector<Finding>& findings, const std::vector<IfaceNet>& nets,
                                     bool keepUnknown);
int deviceRank(const Device& d);

}  // namespace vd::discovery
