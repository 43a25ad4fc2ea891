#pragma once
// The folder browser: places, listing and making folders, the desktop's folder picker
// (fsbrowse.cpp).

#include <string>
#include <string_view>
#include <vector>

#include "answers.h"
#include "error.h"

namespace vd::app {

struct Place {
    std::string name;
    std::string path;
    std::string icon;
};

void apiFsList(Server&, const Request&, Response&);
void apiFsMkdir(Server&, const Request&, Response&);
void apiFsPick(Server&, const Request&, Response&);

std::vector<Place> homePlaces();
std::vector<Place> drivePlaces();
// The chosen folder, "" when the dialog was cancelled; an error when no dialog exists.
Result<std::string> pickFolderNative();
bool isHiddenName(std::string_view name);

}  // namespace vd::app
