#pragma once
// The folder browser: places, listing and making folders, the desktop's folder picker
// (fsbrowse.cpp).

#include <string>
#include <string_view>
#include <vector>

#include "answers.h"
#include "environment.h"
#include "error.h"

namespace vd::app {

struct Place {
    std::string name;
    std::string path;
    std::string icon;
};

// The listing starts at the places of env's home folder ($HOME); the picker opens there.
void apiFsList(Server&, const Environment& env, const Request&, Response&);
void apiFsMkdir(Server&, const Request&, Response&);
void apiFsPick(Server&, const Environment& env, const Request&, Response&);

// The usual folders under home that exist, and home itself; none when home is "".
std::vector<Place> homePlaces(const std::string& home);
std::vector<Place> drivePlaces();
// The chosen folder, "" when the dialog was cancelled; an error when no dialog exists. A
// dialog that takes a starting folder starts at home.
Result<std::string> pickFolderNative(const std::string& home);
bool isHiddenName(std::string_view name);

}  // namespace vd::app
