#include "embedded.h"

#include <cstddef>

namespace vd::embedded {
struct Entry {
    const char* path;
    const unsigned char* data;
    std::size_t size;
};
extern const Entry kEntries[];
}  // namespace vd::embedded

namespace vd {

std::optional<std::string_view> embeddedFile(std::string_view path) {
    for (const auto* e = embedded::kEntries; e->path != nullptr; ++e) {
        if (path == e->path) return std::string_view(reinterpret_cast<const char*>(e->data), e->size);
    }
    return std::nullopt;
}

std::vector<std::string> embeddedFiles(std::string_view prefix) {
    std::vector<std::string> out;
    for (const auto* e = embedded::kEntries; e->path != nullptr; ++e) {
        std::string_view p(e->path);
        if (p.starts_with(prefix)) out.emplace_back(p);
    }
    return out;
}

}  // namespace vd
