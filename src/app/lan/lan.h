#pragma once
// This computer's LAN facts that several features share: the local networks and the
// addresses at which other computers reach this one, typed addresses of shares, and the
// share record every share list uses. The shared discovery result is discovery_cache.h.
// Features stand on this folder and never on each other.

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "discovery.h"
#include "error.h"

namespace vd::app {

// ---- Shares ------------------------------------------------------------------------

// One share as Samba lists it, this computer's own or another computer's.
struct SystemShare {
    std::string name;
    std::string path;
    std::string comment;
    std::string type = "disk";
    bool readOnly = false;
    bool guest = false;
    bool special = false;
    bool missing = false;  // the folder no longer exists; sent only when true
    bool operator==(const SystemShare&) const = default;
};

// What this computer's LAN facts are read from; an empty member is the real one (tests hand
// in their own networks and a Samba answer: they must not connect to the machine's own
// loopback).
struct LanSources {
    std::function<std::vector<discovery::LocalNet>()> localNets{};
    std::function<bool()> smbProbe{};  // whether Samba answers on port 445
};

// ---- This computer's file server --------------------------------------------------

// Whether Samba answers here, and the sentence that says so.
std::pair<bool, std::string> smbServerEnabled(const LanSources& src = {});
// The same answer for a probe's result.
std::pair<bool, std::string> smbServerAnswer(bool running);

// ---- LAN addresses -----------------------------------------------------------------

struct LanAddress {
    std::string ip;
    std::string interface;  // the friendly label
    bool isVirtual = false;
    bool operator==(const LanAddress&) const = default;
};

std::vector<discovery::LocalNet> localNets(const LanSources& src = {});

// Private addresses only, the likeliest first; empty when there is none (sent as null).
std::vector<LanAddress> lanAddresses(const LanSources& src = {});
std::vector<LanAddress> lanAddressesOf(std::vector<discovery::LocalNet> nets);
// lanAddresses() as a JSON array of {ip, interface, virtual}; null when there is none.
nlohmann::json lanAddressesJSON(const LanSources& src = {});
bool isVirtualIface(std::string_view name);
int netPriority(const discovery::LocalNet& n);
std::string interfaceLabel(std::string_view name);

// ---- Typed addresses -----------------------------------------------------------------

struct ParsedAddress {
    std::string host;
    std::string share;  // "" when none was typed
    bool operator==(const ParsedAddress&) const = default;
};

// "\\192.168.0.10\사진", "smb://pc1/Music%20Box/2024", "pc1", "user@pc1"... → host and share.
// Errors carry the user sentence (translated when read).
Result<ParsedAddress> parseAddress(std::string_view typed);

// Percent-encoding of one URL path segment (RFC 3986 pchar left as is) and its inverse;
// decoding fails on a malformed escape.
std::string escapePathSegment(std::string_view s);
std::optional<std::string> unescapePathSegment(std::string_view s);

}  // namespace vd::app
