#include "net_check.h"

#include "i18n.h"
#include "local_nets.h"

namespace vd::app {

using i18n::T;

std::vector<DiagItem> commonDiagnose(const DiagnoseSources& src) {
    DiagItem net{.id = "net", .title = T("네트워크 연결")};
    auto addrs = lanAddressesOf(diagnoseNets(src));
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

}  // namespace vd::app
