// The platform-independent check, the two endpoints and this folder's routes.

#include "diagnose.h"

#include <nlohmann/json.hpp>

#include "body.h"
#include "i18n.h"
#include "lan.h"
#include "server.h"
#include "services.h"

namespace vd::app {

using i18n::T;
using nlohmann::ordered_json;

namespace {

ordered_json toJSON(const DiagItem& d) {
    ordered_json j = {{"id", d.id}, {"title", d.title}, {"detail", d.detail}, {"status", d.status}};
    if (!d.fixLabel.empty()) j["fixLabel"] = d.fixLabel;
    if (!d.fixNote.empty()) j["fixNote"] = d.fixNote;
    if (d.admin) j["admin"] = true;
    return j;
}

}  // namespace

std::vector<DiagItem> commonDiagnose(const DiagnoseSources& src) {
    DiagItem net{.id = "net", .title = T("네트워크 연결")};
    auto addrs = lanAddressesOf(src.localNets ? src.localNets() : localNets());
    if (addrs.empty()) {
        net.status = "error";
        net.detail =
            T("내 컴퓨터가 공유기(로컬 네트워크)에 연결되어 있지 않습니다. Wi-Fi 또는 랜선 연결을 확인하세요.");
        return {net};
    }
    std::string list;
    for (const auto& a : addrs) {
        if (a.isVirtual) continue;
        if (!list.empty()) list += ", ";
        list += a.ip;
    }
    if (list.empty()) list = addrs.front().ip;
    net.status = "ok";
    net.detail =
        T("내 컴퓨터의 IP 주소: {0}. 다른 컴퓨터가 같은 공유기(같은 Wi-Fi)에 연결되어 있어야 서로 공유할 수 있습니다.",
          list);
    return {net};
}

void apiDiagnose(Server&, const DiagnoseSources& src, const Request&, Response& w) {
    ordered_json items = ordered_json::array();
    for (const auto& d : commonDiagnose(src)) items.push_back(toJSON(d));
    for (const auto& d : platformDiagnose(src)) items.push_back(toJSON(d));
    writeJSON(w, ordered_json{{"items", std::move(items)}, {"os", "linux"}});
}

void apiDiagnoseFix(Server&, const DiagnoseSources& src, const Request& r, Response& w) {
    auto in = readJSON(r);
    if (!in) return writeErr(w, 400, in.error().message());
    // Any body but an object with a non-text id is a request for some fix.
    if (in->is_object()) {
        if (auto id = body::text(*in, "id"); !id) return writeErr(w, 400, id.error().message());
    }
    std::string id;
    if (in->is_object()) {
        if (auto it = in->find("id"); it != in->end() && it->is_string()) id = it->get<std::string>();
    }
    auto done = platformFix(src, id);
    if (!done) return writeResult(w, std::optional<Error>(done.error()), "");
    writeResult(w, std::nullopt, *done);
}

void registerDiagnoseRoutes(Server& s, AppServices& a) {
    static const DiagnoseSources real;  // this computer's own files, Samba and networks
    s.addRoute("GET", "/api/diagnose",
               [](Server& srv, const Request& r, Response& w) { apiDiagnose(srv, real, r, w); });
    // A fix may change the shares: the share list is read again on its next use.
    s.addRoute("POST", "/api/diagnose/fix", [&a](Server& srv, const Request& r, Response& w) {
        if (a.sharesChanged) a.sharesChanged();
        apiDiagnoseFix(srv, real, r, w);
    });
}

}  // namespace vd::app
