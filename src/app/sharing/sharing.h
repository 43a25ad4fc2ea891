#pragma once
// Sharing this computer's folders: the Samba usershare backend, the share API, the
// addresses at which others reach this computer, the folder browser and the computers
// connected to the shares. Handlers are free functions so tests can call them without HTTP.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "discovery.h"
#include "error.h"
#include "http.h"

namespace vd::app {

// ---- Samba usershares --------------------------------------------------------------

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

struct HostInfo {
    std::string os = "linux";
    std::string osName;
    std::string computer;
    std::string netbiosName;
    std::string userName;
    std::string userDisplay;
    bool microsoftAccount = false;
    bool smbEnabled = false;
    std::optional<bool> windowsSharingOk;  // always null here
    std::string shareAccount;
    bool shareAccountExists = false;
    bool networkPublic = false;
    bool guestSupported = true;
    bool admin = false;
    std::optional<bool> sambaPassword;  // whether the user has a Samba password; none when unknown
};

// What a successful share creation did, and the step left to the user, if any.
struct ShareSteps {
    std::vector<std::string> steps;
    std::optional<Error> manual;  // an Error of kind ManualStep
};

// Never fails: no Samba or an unreadable list is an empty list. Shares whose folder is gone,
// which `net` leaves out, come last.
std::vector<SystemShare> listSystemShares();
// The output of `net usershare info`, parsed.
std::vector<SystemShare> parseUsershareInfo(std::string_view out);
// One file of Samba's usershare folder: the share as its owner made it. The access list is
// as stored (SIDs and rights).
struct UsershareFile {
    std::string name;  // with its letter case where the file keeps it, else the file's name
    std::string path;
    std::string comment;
    std::string acl;
    bool guest = false;
    bool operator==(const UsershareFile&) const = default;
};
// None when Samba would not read the text as a share file of that name.
std::optional<UsershareFile> parseUsershareFile(std::string_view text, std::string_view fileName);
// Samba's "usershare path" as its configuration says (testparm); "" when unknown.
std::string usersharePath();
// This user's share files in the folder, parsed, in name order; nothing when unreadable.
std::vector<UsershareFile> readUsershareFolder(const std::string& dir);
// Appends the shares of files whose folder is gone and that the listing left out.
void addSharesWithoutFolder(std::vector<SystemShare>& listed, const std::vector<UsershareFile>& files);
// access is "guest" or "mine"; account and password are not used on this platform.
Result<ShareSteps> setupShare(const std::string& path, const std::string& name, bool readOnly,
                              const std::string& access, const std::string& account, const std::string& password);
// Adds under the new name first and removes the old name only after that worked.
Status editShare(const std::string& requestName, const std::string& newName, const std::string& path, bool readOnly,
                 bool guest, const SystemShare& current);
Status removeSystemShare(const std::string& name);
std::pair<bool, std::string> smbServerEnabled();
// The server probe, replaceable by tests (they must not connect to the machine's own
// loopback); an empty function restores the real TCP probe.
void setSmbServerProbe(std::function<bool()> probe);
HostInfo hostInfo();
Status validShareName(std::string_view name);
// Lexical cleaning: redundant separators, "." and ".." resolved textually.
std::string cleanPath(std::string_view p);
bool samePath(std::string_view a, std::string_view b);
std::string linuxShareACL(std::string_view acl, bool readOnly);

// ---- What a share needs beyond usershare ------------------------------------------

// The folder permissions a share needs so that its guests get in: folders above that others
// may not pass (enter: the user may change them; locked: only their owner can), and
// whether others may not read or (for read and write) not write the folder itself.
struct ShareAccess {
    std::string path;
    std::string owner;
    bool mine = true;  // the folder is the user's own (or the user is root)
    std::vector<std::string> enter;
    std::vector<std::string> locked;
    bool needRead = false;
    bool needWrite = false;
    bool needed() const;
    bool fixable() const;
};
ShareAccess checkShareAccess(const std::string& path, bool readOnly, bool guest);
// One sentence on what is missing, and one on what guests can do when it stays so.
std::string shareAccessSummary(const ShareAccess& a);
std::string shareAccessWithout(const ShareAccess& a);
// The account running this program, from the password database for the effective uid (the
// environment's USER may name anybody); the uid as text when it has no entry.
std::string accountName();

// A folder's mode before grantShareAccess changed it.
struct ModeChange {
    std::string path;
    unsigned mode = 0;
};
// Adds exactly the missing permission bits, to the named folders only (never recursively),
// each reached from / without following a link and changed only when it is the user's own;
// the old modes come back, so a later failure can put them back. A failure half way puts
// back what it changed.
Result<std::vector<ModeChange>> grantShareAccess(const ShareAccess& a);
void restoreShareAccess(const std::vector<ModeChange>& changes);
// true or false when the password database could be read, none when it could not (not root).
std::optional<bool> sambaPasswordSet(const std::string& user);
// Through the administrator path; the password reaches smbpasswd on standard input only.
Status setSambaPassword(const std::string& user, const std::string& password);
// The distribution's unit of the Samba file server ("smbd.service" or "smb.service"), "" if none.
std::string sambaUnit();
Status startSambaServer();
// The user's sentence for a failed `net usershare add` (the raw output goes to the log only).
std::string netFailureText(std::string_view raw, const std::string& path);

void apiShareCheck(Server&, const Request&, Response&);
void apiSambaPassword(Server&, const Request&, Response&);
void apiSambaStart(Server&, const Request&, Response&);

// ---- Share API ---------------------------------------------------------------------

void apiOverview(Server&, const Request&, Response&);
void apiSetupShare(Server&, const Request&, Response&);
void apiRemoveShare(Server&, const Request&, Response&);
void apiEditShare(Server&, const Request&, Response&);
void apiAccount(Server&, const Request&, Response&);

std::vector<SystemShare> cachedSystemShares();
void invalidateSystemShares();
Result<std::string> validateSharePath(std::string_view path);
std::string defaultShareName(std::string_view path);

// ---- LAN addresses -----------------------------------------------------------------

struct LanAddress {
    std::string ip;
    std::string interface;  // the friendly label
    bool isVirtual = false;
    bool operator==(const LanAddress&) const = default;
};

using LocalNetsSource = std::function<std::vector<discovery::LocalNet>()>;
// Interface enumeration, replaceable by tests; an empty function restores the real one.
void setLocalNetsSource(LocalNetsSource src);
std::vector<discovery::LocalNet> localNets();

// Private addresses only, the likeliest first; empty when there is none (sent as null).
std::vector<LanAddress> lanAddresses();
std::vector<LanAddress> lanAddressesOf(std::vector<discovery::LocalNet> nets);
// lanAddresses() as a JSON array of {ip, interface, virtual}; null when there is none.
nlohmann::json lanAddressesJSON();
bool isVirtualIface(std::string_view name);
int netPriority(const discovery::LocalNet& n);
std::string interfaceLabel(std::string_view name);

// ---- Folder browser ----------------------------------------------------------------

struct Place {
    std::string name;
    std::string path;
    std::string icon;
};

void apiFsList(Server&, const Request&, Response&);
void apiFsMkdir(Server&, const Request&, Response&);
void apiFsPick(Server&, const Request&, Response&);

std::vector<Place> homePlaces();
std::vector<Place> drivePlaces();
// The chosen folder, "" when the dialog was cancelled; an error when no dialog exists.
Result<std::string> pickFolderNative();
std::string nfc(std::string_view s);
bool naturalLess(std::string_view a, std::string_view b);
bool isHiddenName(std::string_view name);
// Letter case ignored for the whole of Unicode (simple case mapping).
bool equalFold(std::string_view a, std::string_view b);
std::size_t codePointCount(std::string_view s);

// ---- Connected clients -------------------------------------------------------------

struct SMBClient {
    std::string ip;
    std::string name;
    std::string os;
    bool operator==(const SMBClient&) const = default;
};

void apiShareClients(Server&, const Request&, Response&);
Result<std::vector<SMBClient>> smbClients(Server&);
std::vector<std::string> listSMBClientAddrs();
std::vector<std::string> parseProcNetSMB(std::string_view table);
std::string normalizeClientIP(std::string_view addr, const std::vector<std::string>& own);

// The client list from its inputs; needDiscovery says whether a background run should
// learn names (a client without a known device, or no device list at all).
struct ClientList {
    std::vector<SMBClient> clients;
    bool needDiscovery = false;
};
ClientList buildClientList(const std::vector<std::string>& remote, const std::vector<std::string>& own,
                           const std::optional<std::vector<discovery::Device>>& known);

// ---- Routes ------------------------------------------------------------------------

void registerSharingRoutes(Server& s);

}  // namespace vd::app
