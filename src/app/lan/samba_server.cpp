#include "samba_server.h"

#include "i18n.h"
#include "tcp_probe.h"

namespace vd::app {

using i18n::T;

namespace {
constexpr const char* kSmbProbe = "127.0.0.1:445";
}  // namespace

std::pair<bool, std::string> smbServerEnabled(const LanSources& src) {
    return smbServerAnswer(src.smbProbe ? src.smbProbe() : tcpOpen(kSmbProbe));
}

std::pair<bool, std::string> smbServerAnswer(bool running) {
    if (running) return {true, T("Samba 파일 공유가 실행 중입니다.")};
    return {false, T("Samba 파일 공유가 실행되고 있지 않습니다.")};
}

}  // namespace vd::app
