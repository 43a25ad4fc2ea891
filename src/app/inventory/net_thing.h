#pragma once
// One device of the inventory as the devices screen gets it, its JSON form, the user's own
// names applied to a list, and the order of the kinds in the list (net_thing.cpp).

#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace vd::app {

// One device of the inventory; JSON members in this order, every one always present
// ("vendor" is the maker named by the MAC's first three bytes, "" when unknown).
struct NetThing {
    std::string key;
    std::string ip;
    std::string mac;
    std::string name;
    std::string found;
    std::string nickname;
    std::string kind;
    std::string label;
    std::string model;
    std::string title;
    std::string adminUrl;
    std::vector<int> ports;  // ascending; sent as null when empty
    bool gateway = false;
    bool smb = false;
    bool privateMac = false;
    std::string os;
    std::string printerUri;
    std::string vendor;
    bool operator==(const NetThing&) const = default;
};

nlohmann::ordered_json thingJSON(const NetThing& t);

// Nicknames from the settings applied to a copy of the list.
std::vector<NetThing> applyNames(const std::vector<NetThing>& list, const std::map<std::string, std::string>& names);

// The place of a kind in the list: routers first, unknown devices last.
int kindRank(std::string_view kind);

}  // namespace vd::app
