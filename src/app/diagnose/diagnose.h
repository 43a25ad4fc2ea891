#pragma once
// What stands in the way of sharing: is this computer on a network, does Samba answer, is
// the printing system there, is a firewall in the way, and will other computers list this
// one at all. Each finding is one item; those the program can mend carry a fix.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "answers.h"
#include "discovery.h"
#include "error.h"
#include "services.h"

namespace vd::app {

struct DiagItem {
    std::string id{};  // "net", "smb", "group", "wsdd", "avahi", "cups", "fw", "firewalld"
    std::string title{};
    std::string detail{};
    std::string status{};  // "ok", "warn" or "error"
    std::string fixLabel{};
    std::string fixNote{};
    bool admin = false;
};

// What the checks read from this computer; an empty member is the real one (tests hand in a
// stand-in folder for "/", a Samba answer and the local networks).
struct DiagnoseSources {
    std::string root{};  // read /proc, /run and /etc under this folder
    std::function<std::pair<bool, std::string>()> smbServer{};
    std::function<std::vector<discovery::LocalNet>()> localNets{};
};

// The checks that do not depend on the platform: the "net" item.
std::vector<DiagItem> commonDiagnose(const DiagnoseSources& src = {});
// "smb", then "group", "wsdd", "avahi", "cups", "fw" and "firewalld" when each is due.
std::vector<DiagItem> platformDiagnose(const DiagnoseSources& src = {});
// Mends the finding of that id through the administrator prompt and looks again; the
// message for the user, or why not (a dismissed prompt: a plain sentence, nothing changed).
Result<std::string> platformFix(const DiagnoseSources& src, std::string_view id);

void apiDiagnose(Server&, const DiagnoseSources&, const Request&, Response&);
void apiDiagnoseFix(Server&, const DiagnoseSources&, const Request&, Response&);
void registerDiagnoseRoutes(Server& s, AppServices& a);

// ---- Parts of the checks, pure so that tests feed them samples ----------------------

// A TCP socket listening on port in a /proc/net/tcp or /proc/net/tcp6 table.
bool tcpListening(std::string_view table, int port);

// One zone of `firewall-cmd --list-all-zones`.
struct FirewallZone {
    std::string name{};
    bool isDefault = false;
    bool active = false;
    std::string target{};
    std::vector<std::string> interfaces{};
    std::vector<std::string> services{};
    std::vector<std::string> ports{};  // "445/tcp", "137-139/udp"
};
std::vector<FirewallZone> parseFirewallZones(std::string_view out);
// The zone lets SMB in: the samba service, TCP port 445 (alone or in a range), or a zone
// that accepts everything.
bool zoneAllowsSamba(const FirewallZone& z);
// The zones that decide for these interfaces, in their order: the zone that holds each one,
// else the default zone; each zone once.
std::vector<const FirewallZone*> zonesFor(const std::vector<FirewallZone>& zones,
                                          const std::vector<std::string>& interfaces);

// `ufw status` lets SMB in: the Samba application profile or TCP port 445.
bool ufwAllowsSamba(std::string_view status);

// One line of /etc/group.
struct GroupEntry {
    unsigned gid = 0;
    std::vector<std::string> members{};
};
std::optional<GroupEntry> findGroup(std::string_view groupFile, std::string_view name);

// "debian", "fedora", "arch" or "suse" from an os-release file's text; "debian" when unknown.
std::string distroFamily(std::string_view osRelease);

}  // namespace vd::app
