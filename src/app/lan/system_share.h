#pragma once
// The share record every share list uses.

#include <string>

namespace vd::app {

// One share as Samba lists it, this computer's own or another computer's.
struct SystemShare {
    std::string name;
    std::string path;
    std::string comment;
    std::string type = "disk";
    bool readOnly = false;
    bool guest = false;
    bool special = false;
    bool missing = false;  // the folder no longer exists; sent only when true
    bool operator==(const SystemShare&) const = default;
};

}  // namespace vd::app
