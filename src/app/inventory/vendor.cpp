// The maker of a device from the first three bytes of its MAC address, read from the IEEE
// registry file Debian's ieee-data installs. Read once, at the first lookup; no file, no makers.

#include <mutex>

#include "inventory.h"
#include "text.h"

namespace vd::app {

namespace {

std::mutex gMu;
std::string gPath = kOuiRegistry;
bool gLoaded = false;
std::map<std::string, std::string> gTable;

// One CSV record from pos: fields, quotes doubled inside quoted fields, line ends inside quotes kept.
std::vector<std::string> csvRecord(std::string_view s, std::size_t& pos) {
    std::vector<std::string> fields;
    std::string cur;
    bool quoted = false;
    while (pos < s.size()) {
        char c = s[pos++];
        if (quoted) {
            if (c == '"') {
                if (pos < s.size() && s[pos] == '"') {
                    cur += '"';
                    ++pos;
                } else {
                    quoted = false;
                }
            } else {
                cur += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.push_back(std::move(cur));
            cur.clear();
        } else if (c == '\n') {
            break;
        } else if (c != '\r') {
            cur += c;
        }
    }
    fields.push_back(std::move(cur));
    return fields;
}

}  // namespace

std::map<std::string, std::string> parseOuiRegistry(std::string_view csv) {
    std::map<std::string, std::string> m;
    std::size_t pos = 0;
    while (pos < csv.size()) {
        auto f = csvRecord(csv, pos);
        if (f.size() < 3 || f[0] != "MA-L") continue;  // the heading and other block sizes
        std::string key = std::string(trimSpace(f[1]));
        if (key.size() != 6) continue;
        for (auto& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        std::string name(trimSpace(f[2]));
        if (!name.empty()) m.emplace(std::move(key), std::move(name));
    }
    return m;
}

void setOuiRegistryPath(std::string path) {
    std::lock_guard lock(gMu);
    gPath = std::move(path);
    gLoaded = false;
    gTable.clear();
}

std::string macVendor(std::string_view mac) {
    std::string m = normMAC(mac);
    if (m.empty() || isPrivateMAC(m)) return "";
    std::string key;
    for (char c : m.substr(0, 8))
        if (c != ':') key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::lock_guard lock(gMu);
    if (!gLoaded) {
        gLoaded = true;
        if (auto text = readFileText(gPath)) gTable = parseOuiRegistry(*text);
    }
    auto it = gTable.find(key);
    return it == gTable.end() ? "" : it->second;
}

}  // namespace vd::app
