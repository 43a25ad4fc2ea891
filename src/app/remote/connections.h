#pragma once
// The network shares mounted on this computer: the kernel's mount table and the desktop's
// virtual file system folder, the ones no longer answering marked lost, their names, and
// unmounting (connections.cpp).

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "answers.h"
#include "discovery.h"
#include "error.h"
#include "lan.h"
#include "mount_probes.h"
#include "share_names.h"
#include "signin.h"

namespace vd::app {

class Server;

struct Connection {
    std::string local;
    std::string remote;
    std::string kind;    // "smb", "nfs", "webdav" or "other"
    std::string status;  // translated "Connected" / "Disconnected"
    bool lost = false;
    std::string name{};     // "SHARE on COMPUTER" for the screens; "" until named
    std::string address{};  // \\server\share, the second line under the name
    bool operator==(const Connection&) const = default;
};

inline constexpr std::chrono::seconds kLostProbeLimit{3};
// A connections list that is followed: how often its mounts are looked at, and how long one
// look waits for a mount point.
inline constexpr std::chrono::milliseconds kConnectionsWatchEvery{3000};
inline constexpr std::chrono::milliseconds kConnectionsProbeLimit{1000};
inline constexpr std::chrono::seconds kUnmountLimit{30};

// A mount table path with its octal escapes ("\\040" for a space) decoded.
std::string decodeMountPath(std::string_view p);
// Network mounts of a mount table's text, in table order.
std::vector<Connection> parseMounts(std::string_view table);
// Entries of a desktop virtual file system folder (names sorted), joined to that folder.
std::vector<Connection> gvfsConnections(const std::string& dir, std::vector<std::string> names);
// The kernel's network mounts, then the gvfs entries of the user's runtime folder.
// Where the connection list is read and how long the speed test writes; an empty member is
// the real one (tests name their own files and a shorter time).
struct ConnectionSources {
    std::string mountTable{};                                   // /proc/mounts
    std::string gvfsDir{};                                      // /run/user/UID/gvfs
    std::optional<std::chrono::milliseconds> speedWriteTime{};  // kSpeedWriteTime
    // The devices found so far, for the computers' names; none when empty.
    std::function<std::vector<discovery::Device>()> devices{};
};
Result<std::vector<Connection>> listConnections(const ConnectionSources& src = {});
// Marks the entries whose mount point does not answer within limit, looked at through probes
// (a stat that hangs never holds the caller longer).
void markLost(MountProbes& probes, std::vector<Connection>& list, std::chrono::milliseconds limit = kLostProbeLimit);
// What a screen following the connections compares: every mount point and whether it
// answered within limit, looked at as markLost does.
std::string connectionsSignature(MountProbes& probes, const ConnectionSources& src = {},
                                 std::chrono::milliseconds limit = kConnectionsProbeLimit);
// Server and share of a gvfs entry ("smb-share:server=pc1,share=public,user=x") or of a
// kernel mount source ("//pc1/public"); nullopt for anything else.
std::optional<ParsedAddress> connectionTarget(std::string_view remote);
// Names each connection "SHARE on COMPUTER" with its address: the share spelt as names learnt
// it, the computer's name taken from the discovered devices when its address is one of them.
void nameConnections(std::vector<Connection>& list, const std::vector<discovery::Device>& devices,
                     const ShareNames& names);
Status disconnectShare(const std::string& local);
Result<std::string> reconnectShare(const std::string& local, const std::string& remote, const std::string& user,
                                   const std::string& pass);

void apiConnections(Server&, const ConnectionSources&, MountProbes&, const ShareNames&, const Request&, Response&);
void apiDisconnect(Server&, const Request&, Response&);
void apiReconnect(Server&, const Request&, Response&);
void apiForget(Server&, const SecretStore& secrets, const Request&, Response&);

}  // namespace vd::app
