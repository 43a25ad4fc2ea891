#pragma once
// Other computers on the network: the computers list from the shared discovery cache,
// another computer's shares, connecting them, the network shares mounted here (lost ones
// marked) and a speed test on one of them.
// Handlers are free functions so tests call them without HTTP.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "answers.h"
#include "discovery.h"
#include "discovery_cache.h"
#include "error.h"
#include "lan.h"
#include "services.h"

namespace vd::app {

// ---- Network computers ---------------------------------------------------------------

// The devices the computers screen gets: this computer left out, "vandrel" turned into
// "computer", devices without any kind left out.
std::vector<discovery::Device> filterNetworkDevices(const std::vector<discovery::Device>& found);

void apiNetworkDevices(Server&, DiscoveryCache&, const LanSources&, const Request&, Response&);

// The warm-up discovery shortly after start, in the background; delay is a seam for tests.
inline constexpr std::chrono::milliseconds kWarmUpDelay{1500};
void startWarmUpDiscovery(Server& s, DiscoveryCache& cache, std::chrono::milliseconds delay = kWarmUpDelay);

// ---- Other computers' shares ---------------------------------------------------------

inline constexpr std::chrono::seconds kListSharesLimit{15};
inline constexpr std::chrono::seconds kMountLimit{120};

// Entries of `smbclient -g -L` output: name, type ("disk", "ipc", "printer"), comment,
// special for names ending in "$".
std::vector<SystemShare> parseShareList(std::string_view out);
// The password reaches smbclient through its environment only.
Result<std::vector<SystemShare>> listRemoteShares(const std::string& host, const std::string& user,
                                                  const std::string& pass);
// The smb:// address of a share (or of the computer itself when share is empty).
std::string shareURL(const std::string& host, const std::string& share, const std::string& user);
// Mounts through GIO with the credentials given, then opens the file manager on it; without
// gvfs the address goes to the file manager alone. A refused login is an auth error.
Result<std::string> connectShare(const std::string& host, const std::string& share, const std::string& user,
                                 const std::string& pass, const std::string& drive, const std::string& mode,
                                 bool remember);

// ---- Signing in ----------------------------------------------------------------------

// Marks of the sign-in errors: a refused user name or password, a locked or disabled
// account, and a computer that wants an account where none was given.
extern const Sentinel errLogonFailure;
extern const Sentinel errAccountLocked;
extern const Sentinel errLoginNeeded;
// GIO here cannot mount smb:// addresses (no gvfs backends): the file manager may.
extern const Sentinel errNoGvfs;

// What smbclient or gvfs said (NT status names, gvfs and C library words) as the user's
// sentence; typedUser tells a refused login from a first request for one. The tool's own
// text never reaches the sentence.
Error remoteFailure(std::string_view text, bool typedUser);

struct SavedLogin {
    std::string user;
    std::string pass;
};

// The desktop's secret store (Secret Service on the session bus) is running or can be started.
bool secretStoreAvailable();
// Keeps the password under the computer's address and the user name, replacing an older one.
Status rememberPassword(const std::string& host, const std::string& user, const std::string& pass);
// The login remembered for the computer, if any.
std::optional<SavedLogin> savedLogin(const std::string& host);
// Removes every password remembered for the computer; true when there was one.
bool forgetPasswords(const std::string& host);

// Mounts an smb:// address through GIO in this process, answering the server's questions
// with user (or DOMAIN\user) and pass, or anonymously when user is empty; a second question
// is a refused login. Already mounted counts as done.
Status gioMount(const std::string& url, const std::string& user, const std::string& pass,
                std::chrono::milliseconds limit = kMountLimit);
// What connecting mounts with: gioMount, or a test's stand-in (an empty one restores GIO).
using Mounter = std::function<Status(const std::string& url, const std::string& user, const std::string& pass)>;
void setMounter(Mounter m);
Status mountShare(const std::string& url, const std::string& user, const std::string& pass);

void apiRemoteShares(Server&, const Request&, Response&);
void apiConnect(Server&, const Request&, Response&);

// ---- Connections ---------------------------------------------------------------------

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
// Marks the entries whose mount point does not answer within limit; a stat that hangs
// in the kernel never holds the caller longer, and one still hanging from an earlier look is
// waited on (never started again), so a mount stuck that long is lost at once.
void markLost(std::vector<Connection>& list, std::chrono::milliseconds limit = kLostProbeLimit);
// What a screen following the connections compares: every mount point and whether it
// answered within limit, looked at as markLost does.
std::string connectionsSignature(const ConnectionSources& src = {},
                                 std::chrono::milliseconds limit = kConnectionsProbeLimit);
// The share's name as the server spells it (gvfs writes it in lower case), learnt from
// listings and mounts of this run.
void noteShareName(const std::string& host, const std::string& share);
// Server and share of a gvfs entry ("smb-share:server=pc1,share=public,user=x") or of a
// kernel mount source ("//pc1/public"); nullopt for anything else.
std::optional<ParsedAddress> connectionTarget(std::string_view remote);
// Names each connection "SHARE on COMPUTER" with its address, the computer's name taken from
// the discovered devices when its address is one of them.
void nameConnections(std::vector<Connection>& list, const std::vector<discovery::Device>& devices);
Status disconnectShare(const std::string& local);
Result<std::string> reconnectShare(const std::string& local, const std::string& remote, const std::string& user,
                                   const std::string& pass);

void apiConnections(Server&, const ConnectionSources&, const Request&, Response&);
void apiDisconnect(Server&, const Request&, Response&);
void apiReconnect(Server&, const Request&, Response&);
void apiForget(Server&, const Request&, Response&);

// ---- Speed test ----------------------------------------------------------------------

inline constexpr std::size_t kSpeedChunk = 4 * 1024 * 1024;
inline constexpr std::uint64_t kSpeedMin = 16ull * 1024 * 1024;
inline constexpr std::uint64_t kSpeedMax = 512ull * 1024 * 1024;
inline constexpr std::chrono::seconds kSpeedWriteTime{4};
inline constexpr std::string_view kSpeedFilePrefix = ".vandrel-speedtest-";

struct SpeedResult {
    std::uint64_t bytes = 0;
    double writeMBps = 0;
    double readMBps = 0;
};

// One test at a time in the whole program; the test file is removed on every way out.
Result<SpeedResult> speedTest(const std::string& folder, std::chrono::milliseconds writeTime = kSpeedWriteTime);
// A file error turned into the user's sentence.
Error speedError(const Error& e);
// Opens a file for reading with its cached pages dropped; the descriptor, or the error.
Result<int> openNoCache(const std::string& path);
void dropCache(int fd);
// Removes the test file a killed run left behind (only that file, named in a note in the
// configuration folder); true when one was removed.
bool removeSpeedLeftover();
// The same in the background at start, so that a share that does not answer holds nothing.
void startSpeedLeftoverCleanup();

void apiSpeedTest(Server&, const ConnectionSources&, const Request&, Response&);

// ---- Routes --------------------------------------------------------------------------

// Gives the server its discovery cache and adds this folder's rows of the route table.
void registerRemoteRoutes(Server& s, AppServices& a);

}  // namespace vd::app
