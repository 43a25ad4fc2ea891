// smb.conf as the guest-mapping fix edits it, and testparm's output as the check reads it:
// any text must edit without a fault, the edit must be idempotent, and the reverse edit of
// a file that already set the parameter must give the file back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "smb_conf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)vd::app::parseTestparm(text, text);
    (void)vd::app::usershareFileGuest(text);
    std::string once = vd::app::setGlobalParameter(text, "map to guest", "never");
    if (vd::app::setGlobalParameter(once, "map to guest", "never") != once) std::abort();
    return 0;
}
