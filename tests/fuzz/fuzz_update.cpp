// The maker's answers as they arrive: the check service's answer, the launcher manifest and
// the file chosen from it. Any bytes decode or are refused; a chosen file is always one the
// download rule accepts, with a bare name and a lower-case 64-character digest.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)vd::app::decodeSiteAnswer(text);
    auto m = vd::app::decodeManifest(text);
    if (!m) return 0;
    if (m->app != "Vandrel" || !vd::app::validVersion(m->version)) std::abort();
    (void)vd::app::versionNewer(m->version, "2.7.0");
    const vd::app::UpdateSettings st;
    for (const char* os : {"linux", "windows", "darwin", "plan9"}) {
        auto f =
            vd::app::fileFor(*m, os, "amd64", "https://dl.vandrel.app/vandrel/downloads/program/launcher.json", st);
        if (!f) continue;
        if (!vd::app::downloadAllowed(f->url, st) || f->bytes <= 0 || f->sha256.size() != 64) std::abort();
        for (char c : f->sha256) {
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) std::abort();
        }
    }
    return 0;
}
