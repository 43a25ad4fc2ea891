#pragma once
// The page's files built into the program, served with entity tags and byte ranges.

#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace vd::app {

// The entity tag of each embedded file, computed on its first request.
class FileTags {
public:
    std::string of(const std::string& path, std::string_view data);

private:
    std::mutex mu_;
    std::map<std::string, std::string> tags_;
};

// The index page with version stamps, the language and its three texts translated.
std::string stampIndex(std::string_view html, std::string_view appJS, std::string_view appCSS, std::string_view lang);

}  // namespace vd::app
