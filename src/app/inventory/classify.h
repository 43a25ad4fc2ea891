#pragma once
// What kind of device an address is, by fixed keyword lists over what it says of itself; its
// label; a readable title for routers (classify.cpp).

#include <string>
#include <string_view>
#include <vector>

#include "net_thing.h"

namespace vd::app {

// upnpTypes: the UPnP device types announced by the address, in the order found.
void classify(NetThing& t, const std::vector<std::string>& kinds, std::string_view hint,
              const std::vector<std::string>& upnpTypes = {});
// The kind a UPnP device type stands for ("router", "tv", "printer"); "" for any other.
std::string upnpKind(std::string_view deviceType);
std::string kindLabel(std::string_view kind, bool gateway);
std::string routerName(std::string_view title);
bool hasAny(std::string_view text, const std::vector<std::string_view>& words);

}  // namespace vd::app
