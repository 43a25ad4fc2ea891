// Scanners: the ones SANE sees on this computer and the network scanners discovery found.
// Nothing here scans; the screen sends the user to the desktop's scanning program.

#include <re2/re2.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <set>

#include "discovery_cache.h"
#include "look_path.h"
#include "process.h"
#include "scanners.h"
#include "server.h"
#include "text.h"

namespace vd::app {

using namespace std::chrono_literals;
using nlohmann::ordered_json;

namespace {

constexpr const char* kScanimage = "scanimage";
constexpr auto kScanListLimit = 30s;

ordered_json scannerJSON(const Scanner& s) {
    return {{"id", s.id},     {"name", s.name},       {"model", s.model},      {"source", s.source},
            {"host", s.host}, {"network", s.network}, {"adminUrl", s.adminUrl}};
}

}  // namespace

std::vector<Scanner> parseScanimageList(std::string_view out) {
    static const RE2 line("device `([^']+)' is a (.+)");
    std::vector<Scanner> list;
    for (const auto& l : splitLines(out)) {
        std::string dev, desc;
        if (!RE2::PartialMatch(l, line, &dev, &desc)) continue;
        // Network scanners reached through SANE are listed from discovery instead.
        if (dev.starts_with("airscan:") || dev.starts_with("escl:")) continue;
        Scanner s;
        s.id = "sane:" + dev;
        s.name = desc;
        s.model = desc;
        s.source = "sane";
        list.push_back(std::move(s));
    }
    return list;
}

Result<std::vector<Scanner>> listLocalScanners() {
    if (lookPath({kScanimage}).empty()) return std::vector<Scanner>{};
    // scanimage exits non-zero when it found nothing; what it printed still counts.
    CmdResult r = runCmd(kScanListLimit, kScanimage, {"-L"});
    return parseScanimageList(r.out);
}

std::vector<Scanner> networkScanners(const std::vector<discovery::Device>& devices) {
    std::vector<Scanner> out;
    std::set<std::string> seen;
    for (const auto& d : devices) {
        if (d.self || std::find(d.kinds.begin(), d.kinds.end(), "scanner") == d.kinds.end()) continue;
        if (!seen.insert(d.ip).second) continue;
        Scanner s;
        s.id = "net:" + d.ip;
        s.name = d.name;
        s.model = d.model;
        s.source = "network";
        s.host = d.ip;
        s.network = true;
        s.adminUrl = "http://" + d.ip + "/";
        for (const auto& svc : d.services) {
            if (!svc.name.empty() && (svc.type == "escl" || svc.type == "escls" || svc.type == "scanner"))
                s.name = svc.name;
        }
        out.push_back(std::move(s));
    }
    return out;
}

void apiScanners(Server&, DiscoveryCache& cache, const Request&, Response& w) {
    ordered_json list = ordered_json::array();
    std::optional<std::string> error;
    if (auto local = listLocalScanners()) {
        for (const auto& sc : *local) list.push_back(scannerJSON(sc));
    } else {
        error = friendlyError(local.error());
    }
    if (auto devices = cache.cached()) {
        for (const auto& sc : networkScanners(*devices)) list.push_back(scannerJSON(sc));
    }
    ordered_json j;
    j["scanners"] = std::move(list);
    if (error) j["error"] = *error;
    writeJSON(w, j);
}

}  // namespace vd::app
