#pragma once
// Samba's configuration as text: what testparm says of it, and one [global] parameter set
// in smb.conf with every other byte of the file kept (smb_conf.cpp).

#include <string>
#include <string_view>

namespace vd::app {

// What the guest-mapping check needs of `testparm -s -v`: its standard output (every
// section) and its standard error (which names the file it loaded).
struct SambaView {
    std::string configFile;            // "" when testparm did not say
    std::string mapToGuest = "never";  // lower case, as testparm prints it
    std::string usersharePath;
    bool usershareAllowGuests = false;
    bool guestSection = false;  // a section of smb.conf (or [global] for all) lets guests in
};
SambaView parseTestparm(std::string_view out, std::string_view err);

// Whether a file of Samba's usershare folder shares its folder to guests.
bool usershareFileGuest(std::string_view text);

// Two parameter names Samba takes as the same: letter case and white space do not count.
bool sameParameter(std::string_view a, std::string_view b);

// conf with name = value in [global]: each line that sets it there gets the new value
// (its indentation, spelling, spacing and line end kept); when none does, one line is added
// at the end of the first [global] section's parameters (at the top when the file has no
// [global] header), ending as the file's lines end. Comments, other sections, include lines
// and every other byte stay as they were.
std::string setGlobalParameter(std::string_view conf, std::string_view name, std::string_view value);

}  // namespace vd::app
