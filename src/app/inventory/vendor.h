#pragma once
// The maker of a device from the first three bytes of its MAC address, by the IEEE registry
// file (vendor.cpp).

#include <map>
#include <string>
#include <string_view>

namespace vd::app {

inline constexpr const char* kOuiRegistry = "/usr/share/ieee-data/oui.csv";

// Parses the registry's CSV text (tests feed fixtures); key: six upper-case hex digits.
std::map<std::string, std::string> parseOuiRegistry(std::string_view csv);

// The maker registered for the MAC's first three bytes; "" for an unknown or locally
// administered address, or when the registry is not installed. Tests name another registry
// file; it is read at the first lookup that names it.
std::string macVendor(std::string_view mac, const std::string& registry = kOuiRegistry);

}  // namespace vd::app
