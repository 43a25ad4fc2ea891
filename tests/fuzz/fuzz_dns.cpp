// Untrusted mDNS answers: the codec, the TXT reader, the display texts and the browser's cache.
#include <cstddef>
#include <cstdint>

#include "dns.h"
#include "mdns.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vd::discovery;
    ByteView msg(data, size);
    DnsParse p = parseDNS(msg);
    if (p.msg) {
        for (const auto& rr : p.msg->rrs) {
            (void)displayName(p.msg->at(rr.name));
            (void)displayName(p.msg->at(rr.target));
            (void)parseTXT(p.msg->at(rr.txt));
        }
    }
    if (size > 2) (void)readName(msg, data[0] % size);
    MdnsState st([] { return std::uint16_t(1); });
    st.handle(msg, 0x0A000005);
    (void)st.followUps(vd::Clock::now());
    (void)st.findings({});
    return 0;
}
