// What kind of device an address is, from its page title, server text, model and names,
// by fixed keyword lists; its label; and a readable title for routers.

#include <re2/re2.h>

#include "classify.h"
#include "i18n.h"
#include "neighbour_tables.h"
#include "text.h"

namespace vd::app {

using i18n::T;

namespace {

const std::vector<std::string_view> kStorageWords = {
    "synology", "diskstation",    "qnap",   "qts",  "asustor", "terramaster", "my cloud",
    "readynas", "openmediavault", "unraid", " nas", "nas ",    "iptime nas",  "truenas",
};
const std::vector<std::string_view> kRouterWords = {
    "iptime",   "router",      "공유기",       "netgear",      "tp-link", "tplink", "linksys", "mikrotik",
    "ubiquiti", "unifi",       "openwrt",      "access point", "d-link",  "dlink",  "zyxel",   "mercusys",
    "tenda",    "wireless",    "wifi",         "wi-fi",        "mesh",    "deco",   "airport", "lg u+",
    "olleh",    "skbroadband", "sk broadband", "huawei hg",    "gateway",
};
const std::vector<std::string_view> kCameraWords = {"camera", "ipcam", "hikvision", "dahua",  "nvr",   "dvr",
                                                    "cctv",   "tapo",  "imou",      "webcam", "netcam"};
const std::vector<std::string_view> kTVWords = {"bravia", "webos",      "tizen",    "smart tv", "chromecast",
                                                "roku",   "android tv", "apple tv", "[tv]"};

bool has(const std::vector<std::string>& v, std::string_view s) { return std::find(v.begin(), v.end(), s) != v.end(); }

}  // namespace

bool hasAny(std::string_view text, const std::vector<std::string_view>& words) {
    for (auto w : words)
        if (text.find(w) != std::string_view::npos) return true;
    return false;
}

std::string kindLabel(std::string_view kind, bool gateway) {
    if (kind == "router") return gateway ? T("공유기(인터넷 연결 장치)") : T("공유기·무선 AP");
    if (kind == "nas") return T("NAS(네트워크 저장 장치)");
    if (kind == "printer") return T("프린터");
    if (kind == "scanner") return T("스캐너");
    if (kind == "camera") return T("네트워크 카메라");
    if (kind == "tv") return T("TV·미디어 장치");
    if (kind == "device") return T("웹 관리 장치");
    if (kind == "phone") return T("휴대폰·태블릿(추정)");
    return T("기타 장치");
}

std::string routerName(std::string_view title) {
    static const RE2 word(R"re((?i)\b(wireless\s+)?router\b)re");
    if (title.empty()) return "";
    if (toLowerAscii(title).find("iptime") != std::string::npos) return T("아이피타임 공유기");
    if (!RE2::PartialMatch(title, word)) return std::string(title);
    // The translated word goes in as it is: backslashes would otherwise read as group references.
    std::string rewrite;
    for (char c : T("공유기")) {
        if (c == '\\') rewrite += '\\';
        rewrite += c;
    }
    std::string out(title);
    RE2::GlobalReplace(&out, word, rewrite);
    return std::string(trimSpace(out));
}

std::string upnpKind(std::string_view deviceType) {
    // "urn:schemas-upnp-org:device:MediaRenderer:1" -> "mediarenderer"; a bare name is taken as it is.
    std::string type = toLowerAscii(deviceType);
    if (auto at = type.find(":device:"); at != std::string::npos) {
        type.erase(0, at + 8);
        if (auto colon = type.find(':'); colon != std::string::npos) type.erase(colon);
    }
    if (type == "internetgatewaydevice" || type == "wandevice" || type == "wanconnectiondevice") return "router";
    if (type == "mediarenderer" || type == "mediaserver") return "tv";
    if (type == "printer") return "printer";
    return "";
}

void classify(NetThing& t, const std::vector<std::string>& kinds, std::string_view hint,
              const std::vector<std::string>& upnpTypes) {
    std::string upnp;
    for (const auto& type : upnpTypes)
        if (upnp = upnpKind(type); !upnp.empty()) break;
    std::string text = toLowerAscii(t.title + " " + std::string(hint) + " " + t.model + " " + t.found);
    std::string kind;
    if (hasAny(text, kStorageWords))
        kind = "nas";
    else if (t.gateway)
        kind = "router";
    else if (has(kinds, "printer"))
        kind = "printer";
    else if (has(kinds, "scanner"))
        kind = "scanner";
    else if (hasAny(text, kRouterWords))
        kind = "router";
    else if (hasAny(text, kCameraWords))
        kind = "camera";
    else if (hasAny(text, kTVWords))
        kind = "tv";
    else if (!upnp.empty())
        kind = upnp;
    else if (!t.adminUrl.empty())
        kind = "device";
    else if (isPrivateMAC(t.mac))
        kind = "phone";
    else
        kind = "unknown";
    if (kind == "device" || kind == "unknown") {
        for (int p : t.ports)
            if (p == 5000 || p == 5001) kind = "nas";
    }
    t.kind = kind;
    t.label = kindLabel(kind, t.gateway);
    if (kind == "router") t.title = routerName(t.title);
}

}  // namespace vd::app
