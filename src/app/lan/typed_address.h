#pragma once
// A typed address ("\\pc\share", "smb://pc/share", "pc") turned into host and share.

#include <string>
#include <string_view>

#include "error.h"

namespace vd::app {

struct ParsedAddress {
    std::string host;
    std::string share;  // "" when none was typed
    bool operator==(const ParsedAddress&) const = default;
};

// "\\192.168.0.10\사진", "smb://pc1/Music%20Box/2024", "pc1", "user@pc1"... → host and share.
// Errors carry the user sentence (translated when read).
Result<ParsedAddress> parseAddress(std::string_view typed);

}  // namespace vd::app
