#pragma once
// The maker of a device from the first three bytes of its MAC address, by the IEEE registry
// file (vendor.cpp).

#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace vd::app {

inline constexpr const char* kOuiRegistry = "/usr/share/ieee-data/oui.csv";

// Parses the registry's CSV text (tests feed fixtures); key: six upper-case hex digits.
std::map<std::string, std::string> parseOuiRegistry(std::string_view csv);

// The makers of one registry file, read once, at the first lookup; no file, no makers. The
// inventory's registration owns the program's one table; a scan without it reads its own.
class VendorTable {
public:
    explicit VendorTable(std::string registry = kOuiRegistry);
    // The maker registered for the MAC's first three bytes; "" for an unknown or locally
    // administered address, or when the registry is not installed.
    std::string vendorOf(std::string_view mac);

private:
    const std::string registry_;
    std::mutex mu_;
    bool loaded_ = false;
    std::map<std::string, std::string> table_;
};

}  // namespace vd::app
