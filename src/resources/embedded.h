#pragma once
// Files compiled into the program (the page under "web/", the dictionaries under "locales/").

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vd {

// The bytes of an embedded file by its path, such as "locales/en.json".
std::optional<std::string_view> embeddedFile(std::string_view path);

// Paths of every embedded file whose path starts with the prefix, in sorted order.
std::vector<std::string> embeddedFiles(std::string_view prefix = {});

}  // namespace vd
