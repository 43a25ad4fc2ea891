// vandrel-discover: one discovery run, the devices printed as JSON, one object per line.
// It sends packets on every local network: run it only where that is wanted.

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "discovery.h"

namespace {

using vd::discovery::Device;
using vd::discovery::Options;

constexpr std::string_view kUsage =
    "usage: vandrel-discover [--timeout MS] [--ports P1,P2,...] [--beacon-port PORT] [--keep-unknown] [--nets]\n"
    "  --timeout MS        length of the run in milliseconds (default 4000)\n"
    "  --ports LIST        TCP ports tried on every scanned address (default 445,139,631,9100,515,548)\n"
    "  --beacon-port PORT  UDP port of the peer beacon (default 8271)\n"
    "  --keep-unknown      also list devices of no known kind that have an open port or a name\n"
    "  --nets              print this computer's local networks instead of discovering\n";

bool parseInt(std::string_view s, int& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

nlohmann::json deviceJSON(const Device& d) {
    nlohmann::json services = nlohmann::json::array();
    for (const auto& s : d.services) {
        nlohmann::json o = {{"type", s.type}, {"name", s.name}, {"port", s.port}, {"url", s.url}};
        if (!s.txt.empty()) o["txt"] = s.txt;
        services.push_back(std::move(o));
    }
    return {{"ip", d.ip},       {"hostname", d.hostname}, {"name", d.name},       {"workgroup", d.workgroup},
            {"model", d.model}, {"kinds", d.kinds},       {"services", services}, {"openPorts", d.openPorts},
            {"os", d.os},       {"self", d.self}};
}

}  // namespace

int main(int argc, char** argv) {
    Options opts;
    bool nets = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        auto value = [&](std::string_view& v) {
            if (i + 1 >= argc) return false;
            v = argv[++i];
            return true;
        };
        std::string_view v;
        int n = 0;
        if (a == "--timeout" && value(v) && parseInt(v, n)) {
            opts.timeout = std::chrono::milliseconds(n);
        } else if (a == "--beacon-port" && value(v) && parseInt(v, n)) {
            opts.beaconPort = n;
        } else if (a == "--ports" && value(v)) {
            opts.scanPorts.clear();
            while (!v.empty()) {
                auto comma = v.find(',');
                std::string_view part = v.substr(0, comma);
                if (!parseInt(part, n)) {
                    std::cerr << "vandrel-discover: bad port: " << part << "\n";
                    return 2;
                }
                opts.scanPorts.push_back(n);
                v = comma == std::string_view::npos ? std::string_view() : v.substr(comma + 1);
            }
            // An explicit empty list means no scan at all; 0 is filtered out by the run.
            if (opts.scanPorts.empty()) opts.scanPorts.push_back(0);
        } else if (a == "--keep-unknown") {
            opts.keepUnknown = true;
        } else if (a == "--nets") {
            nets = true;
        } else if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        } else {
            std::cerr << kUsage;
            return 2;
        }
    }
    if (nets) {
        for (const auto& n : vd::discovery::LocalNets()) {
            nlohmann::json o = {{"interface", n.interface},
                                {"ip", n.ip},
                                {"mask", n.mask},
                                {"broadcast", n.broadcast},
                                {"private", n.isPrivate}};
            std::cout << o.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
        }
        return 0;
    }
    for (const auto& d : vd::discovery::Discover(nullptr, opts))
        std::cout << deviceJSON(d).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    std::cout.flush();
    return 0;
}
