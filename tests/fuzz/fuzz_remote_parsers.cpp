// Text the remote folder parses from outside: smbclient's share list (names and comments are
// chosen by the other computer), the mount table, typed addresses, the URL segments, gvfs's
// mount names and what smbclient or gvfs say when they fail.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "connections.h"
#include "remote_shares.h"
#include "signin.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)vd::app::parseShareList(text);
    (void)vd::app::parseMounts(text);
    (void)vd::app::decodeMountPath(text);
    (void)vd::app::connectionTarget(text);
    // The user's sentence never carries the tool's words.
    if (vd::app::remoteFailure(text, true).message().find("NT_STATUS") != std::string::npos) __builtin_trap();
    auto a = vd::app::parseAddress(text);
    if (a) {
        // Whatever parses must make an address that parses back to the same host and share.
        auto url = vd::app::shareURL(a->host, a->share, "");
        auto back = vd::app::parseAddress(url);
        if (!back || back->host != a->host || back->share != a->share) __builtin_trap();
    }
    auto seg = vd::app::escapePathSegment(text);
    auto un = vd::app::unescapePathSegment(seg);
    if (!un || *un != text) __builtin_trap();
    (void)vd::app::unescapePathSegment(text);
    return 0;
}
