// The maker of a device from the first three bytes of its MAC address, read from the IEEE
// registry file Debian's ieee-data installs. Read once per table, at its first lookup; no
// file, no makers.

#include "vendor.h"

#include <cctype>
#include <vector>

#include "neighbour_tables.h"
#include "text.h"

namespace vd::app {

namespace {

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

VendorTable::VendorTable(std::string registry) : registry_(std::move(registry)) {}

std::string VendorTable::vendorOf(std::string_view mac) {
    std::string m = normMAC(mac);
    if (m.empty() || isPrivateMAC(m)) return "";
    std::string key;
    for (char c : m.substr(0, 8))
        if (c != ':') key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::lock_guard lock(mu_);
    if (!loaded_) {
        loaded_ = true;
        if (auto text = readFileText(registry_)) table_ = parseOuiRegistry(*text);
    }
    auto it = table_.find(key);
    return it == table_.end() ? "" : it->second;
}

}  // namespace vd::app
