// Random ids from the system's secure source.

#include "random_ids.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>

namespace vd::discovery {

namespace {

void randomBytes(void* p, std::size_t n) {
    auto* b = static_cast<unsigned char*>(p);
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = getrandom(b + got, n - got, 0);
        if (r < 0) {
            if (errno == EINTR) continue;
            break;  // the source failing leaves the rest as it was (ids stay usable)
        }
        got += static_cast<std::size_t>(r);
    }
}

}  // namespace

std::string newUUID() {
    unsigned char b[16] = {};
    randomBytes(b, sizeof b);
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    char out[37];
    std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return out;
}

std::uint16_t randUint16() {
    unsigned char b[2] = {};
    randomBytes(b, sizeof b);
    auto v = static_cast<std::uint16_t>((b[0] << 8) | b[1]);
    return v == 0 ? 1 : v;
}

}  // namespace vd::discovery
