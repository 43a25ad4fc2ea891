#pragma once
// Small text helpers shared by every folder.

#include <string>
#include <string_view>
#include <vector>

namespace vd {

std::string_view trimSpace(std::string_view s);
std::string toLowerAscii(std::string_view s);
std::vector<std::string> splitLines(std::string_view s);
std::vector<std::string_view> split(std::string_view s, char sep);
bool containsFold(std::string_view hay, std::string_view needle);  // ASCII case-insensitive

// An environment variable's value; empty when it is not set.
std::string envOr(const char* name);

// Random bytes from the system's secure source, written as 2n lowercase hex characters.
std::string randomID(std::size_t nBytes);

}  // namespace vd
