// Another computer's shares through smbclient, and connecting one through gio or the
// desktop's file manager.

#include <algorithm>
#include <nlohmann/json.hpp>

#include "body.h"
#include "i18n.h"
#include "log.h"
#include "process.h"
#include "remote.h"
#include "text.h"
#include "unicode.h"

namespace vd::app {

using i18n::T;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

constexpr const char* kSmbclient = "smbclient";
constexpr const char* kGio = "gio";
constexpr const char* kOpener = "xdg-open";
// smbclient reads the password of -U from this variable; it never goes on a command line.
constexpr std::string_view kPasswordVar = "PASSWD=";
constexpr std::string_view kAlreadyMounted = "already mounted";
// Characters a share name sent to connect never holds (a path separator included).
constexpr std::string_view kBadConnectShareChars = "\\/:*?\"<>|";

bool authFailure(std::string_view text) {
    return text.find("LOGON_FAILURE") != std::string_view::npos || text.find("ACCESS_DENIED") != std::string_view::npos;
}

json entryJSON(const SystemShare& s) {
    return {{"name", s.name},         {"path", s.path},   {"comment", s.comment}, {"type", s.type},
            {"readOnly", s.readOnly}, {"guest", s.guest}, {"special", s.special}};
}

// The user part of an address: a path segment whose "@" and ":" are encoded too, so that an
// e-mail style account name ("minji@outlook.com") cannot be taken for the host.
std::string escapeUser(std::string_view user) {
    std::string seg = escapePathSegment(user), out;
    for (char c : seg) {
        if (c == '@')
            out += "%40";
        else if (c == ':')
            out += "%3A";
        else
            out += c;
    }
    return out;
}

void openInFileManager(const std::string& url) {
    // The file manager runs on its own; a failure to start it is not the caller's error.
    if (auto st = startDetached(kOpener, {url}); !st) logf("파일 관리자를 열 수 없음: {0}", st.error().message());
}

}  // namespace

std::vector<SystemShare> parseShareList(std::string_view out) {
    std::vector<SystemShare> list;
    for (const auto& raw : splitLines(out)) {
        std::string_view line = raw;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // At most three fields: a comment keeps any further "|".
        auto first = line.find('|');
        if (first == std::string_view::npos) continue;
        std::string_view type = line.substr(0, first), rest = line.substr(first + 1), comment;
        if (auto second = rest.find('|'); second != std::string_view::npos) {
            comment = rest.substr(second + 1);
            rest = rest.substr(0, second);
        }
        SystemShare s;
        if (type == "Disk")
            s.type = "disk";
        else if (type == "IPC")
            s.type = "ipc";
        else if (type == "Printer")
            s.type = "printer";
        else
            continue;
        s.name = stripInvisible(rest);
        s.comment = stripInvisible(comment);
        s.special = !s.name.empty() && s.name.back() == '$';
        list.push_back(std::move(s));
    }
    return list;
}

Result<std::vector<SystemShare>> listRemoteShares(const std::string& host, const std::string& user,
                                                  const std::string& pass) {
    if (lookPath({kSmbclient}).empty())
        return fail(Error::msg("smbclient가 설치되어 있지 않아 공유 목록을 읽을 수 없습니다"));
    std::vector<std::string> args = {"-g", "-L", host};
    std::optional<Env> env;
    if (!user.empty()) {
        args.insert(args.end(), {"-U", user});
        env = Env{std::string(kPasswordVar) + pass};
    } else {
        args.emplace_back("-N");
    }
    CmdResult res = runCmdEnv(kListSharesLimit, env, kSmbclient, args);
    if (!res.ok() && res.out.find('|') == std::string::npos) {
        std::string text = res.error->message();
        if (authFailure(text) || authFailure(res.errOut) || authFailure(res.out))
            return fail(Error::auth(T("상대 컴퓨터에 연결하려면 사용자 이름과 암호가 필요합니다.")));
        logf("공유 목록 읽기 실패: {0}: {1}", host, text);
        return fail(Error::plain(T("공유 목록을 가져올 수 없습니다: {0}", text)));
    }
    return parseShareList(res.out);
}

std::string shareURL(const std::string& host, const std::string& share, const std::string& user) {
    std::string rest = host + "/";
    if (!share.empty()) rest += escapePathSegment(share);
    if (!user.empty()) rest = escapeUser(user) + "@" + rest;
    return "smb://" + rest;
}

Result<std::string> connectShare(const std::string& host, const std::string& share, const std::string& user,
                                 const std::string& pass, const std::string& drive, const std::string& mode,
                                 bool remember) {
    // The password, drive letter, mode and remember flag belong to other platforms: here the
    // file manager asks for a password itself when one is needed.
    (void)pass, (void)drive, (void)mode, (void)remember;
    std::string url = shareURL(host, share, user);
    if (!share.empty() && !lookPath({kGio}).empty()) {
        // gio asks for a user name on its input even for a guest share, and its input is the
        // null device: without a user name the anonymous mount is the one that can work.
        std::vector<std::string> args = {"mount"};
        if (user.empty()) args.emplace_back("-a");
        args.push_back(url);
        CmdResult res = runCmd(kMountLimit, kGio, args);
        if (res.ok() || res.error->message().find(kAlreadyMounted) != std::string::npos) {
            openInFileManager(url);
            return T("연결되었습니다. 파일 관리자에서 사용할 수 있습니다.");
        }
        logf("gio mount 실패, 파일 관리자로 연결: {0}: {1}", url, res.error->message());
    }
    openInFileManager(url);
    return T("파일 관리자에서 연결을 시작했습니다. 암호를 묻는 창이 나타나면 입력하세요.");
}

void apiRemoteShares(Server&, const Request& r, Response& w) {
    auto j = readJSON(r);
    if (!j) return writeErr(w, 400, friendlyError(j.error()));
    auto host = body::text(*j, "host");
    auto user = body::text(*j, "user");
    auto pass = body::text(*j, "pass");
    if (!host || !user || !pass) return writeErr(w, 400, friendlyError(errRequestFormat()));
    auto addr = parseAddress(*host);
    if (!addr) return writeErr(w, 400, friendlyError(addr.error()));

    ordered_json out = {{"host", addr->host}, {"share", addr->share}};
    json shares = json::array(), printers = json::array();
    auto list = listRemoteShares(addr->host, std::string(trimSpace(*user)), *pass);
    if (!list) {
        out["error"] = friendlyError(list.error());
        out["needLogin"] = list.error().isAuth();
        out["guestBlocked"] = false;  // a mark this platform never sets
        out["conflict"] = false;
    } else {
        std::vector<SystemShare> disks;
        for (auto& s : *list) {
            if (s.special) continue;
            if (s.type == "disk") disks.push_back(s);
            if (s.type == "printer") printers.push_back(entryJSON(s));
        }
        std::stable_sort(disks.begin(), disks.end(),
                         [](const SystemShare& a, const SystemShare& b) { return naturalLess(a.name, b.name); });
        for (const auto& s : disks) shares.push_back(entryJSON(s));
    }
    out["shares"] = std::move(shares);
    out["printers"] = std::move(printers);
    writeJSON(w, out);
}

void apiConnect(Server&, const Request& r, Response& w) {
    auto j = readJSON(r);
    if (!j) return writeErr(w, 400, friendlyError(j.error()));
    auto host = body::text(*j, "host");
    auto share = body::text(*j, "share");
    auto user = body::text(*j, "user");
    auto pass = body::text(*j, "pass");
    auto drive = body::text(*j, "drive");
    auto mode = body::text(*j, "mode");
    auto remember = body::flag(*j, "remember");
    if (!host || !share || !user || !pass || !drive || !mode || !remember)
        return writeErr(w, 400, friendlyError(errRequestFormat()));
    auto addr = parseAddress(*host);
    if (!addr) return writeErr(w, 400, friendlyError(addr.error()));
    std::string name = share->empty() ? addr->share : *share;
    if (name.find_first_of(kBadConnectShareChars) != std::string::npos)
        return writeErr(w, 400, T("공유 이름이 올바르지 않습니다."));

    auto msg = connectShare(addr->host, name, std::string(trimSpace(*user)), *pass, *drive, *mode, *remember);
    if (!msg && msg.error().isAuth())
        return writeJSON(w, ordered_json{{"ok", false}, {"needLogin", true}, {"error", friendlyError(msg.error())}});
    if (!msg) return writeResult(w, msg.error(), "");
    writeJSON(w, ordered_json{{"ok", true}, {"message", *msg}});
}

}  // namespace vd::app
