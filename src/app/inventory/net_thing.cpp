// One device of the inventory: its JSON form, the names it is shown by, its kind's place.

#include "net_thing.h"

#include <nlohmann/json.hpp>

#include "config.h"
#include "text.h"

namespace vd::app {

nlohmann::ordered_json thingJSON(const NetThing& t) {
    nlohmann::ordered_json j;
    j["key"] = t.key;
    j["ip"] = t.ip;
    j["mac"] = t.mac;
    j["name"] = t.name;
    j["found"] = t.found;
    j["nickname"] = t.nickname;
    j["kind"] = t.kind;
    j["label"] = t.label;
    j["model"] = t.model;
    j["title"] = t.title;
    j["adminUrl"] = t.adminUrl;
    j["ports"] = t.ports.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(t.ports);
    j["gateway"] = t.gateway;
    j["smb"] = t.smb;
    j["privateMac"] = t.privateMac;
    j["os"] = t.os;
    j["printerUri"] = t.printerUri;
    j["vendor"] = t.vendor;
    return j;
}

int kindRank(std::string_view kind) {
    static constexpr std::string_view order[] = {"router", "nas",    "printer", "scanner", "camera",
                                                 "tv",     "device", "phone",   "unknown"};
    for (int i = 0; i < 9; ++i)
        if (order[i] == kind) return i;
    return 0;  // a kind outside the list ranks with routers
}

std::vector<NetThing> applyNames(const std::vector<NetThing>& list, const std::map<std::string, std::string>& names) {
    std::vector<NetThing> out = list;
    for (auto& t : out) {
        auto it = names.find(t.key);
        t.nickname = it == names.end() ? "" : it->second;
        // Found names, titles and labels come from LAN hosts.
        for (std::string* n : {&t.found, &t.title, &t.label}) *n = stripInvisible(*n);
        for (const std::string* n : {&t.nickname, &t.found, &t.title, &t.label}) {
            if (!n->empty()) {
                t.name = *n;
                break;
            }
        }
    }
    return out;
}

}  // namespace vd::app
