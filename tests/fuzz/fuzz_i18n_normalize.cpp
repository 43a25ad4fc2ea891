// Language tags from the environment: every tag ends as a supported code, and a code
// normalises to itself. The placeholder filler gets the same bytes as text and arguments.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "i18n.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    const std::string code = vd::i18n::Normalize(in);
    if (std::find(std::begin(vd::i18n::kLanguages), std::end(vd::i18n::kLanguages), code) ==
        std::end(vd::i18n::kLanguages))
        std::abort();
    if (vd::i18n::Normalize(code) != code) std::abort();

    // Text before the first NUL, then arguments separated by NULs.
    auto cut = in.find('\0');
    std::string_view text = in.substr(0, cut);
    std::string_view rest = cut == std::string_view::npos ? std::string_view{} : in.substr(cut + 1);
    std::string a, b;
    auto cut2 = rest.find('\0');
    a = std::string(rest.substr(0, cut2));
    if (cut2 != std::string_view::npos) b = std::string(rest.substr(cut2 + 1));
    const std::string out = vd::i18n::Format(text, a, b);
    if (text.find('{') == std::string_view::npos && out != text) std::abort();
    (void)vd::i18n::T(text, a, 7);
    return 0;
}
