// The settings file parser: any bytes either decode or are refused, and whatever decodes
// is written back in a form that decodes to the same settings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    vd::app::Config c;
    if (!vd::app::decodeConfig(text, c)) return 0;
    const std::string once = vd::app::encodeConfig(c);
    vd::app::Config back;
    if (!vd::app::decodeConfig(once, back) || !(back == c) || vd::app::encodeConfig(back) != once) std::abort();
    if (once.empty() || once.back() != '}') std::abort();  // no final newline
    return 0;
}
