#pragma once
// What an ordinary account can learn of a firewall, and what the administrator's reading of
// the rules says: whether a new connection to file sharing (TCP port 445) gets in.

#include <string>
#include <string_view>
#include <vector>

namespace vd::app {

// /etc/ufw/ufw.conf (readable by everyone) says ENABLED=yes: ufw starts its rules at boot.
bool ufwConfEnabled(std::string_view conf);

// One base chain of the input hook that keeps a new TCP connection to port 445 out.
struct NftBlock {
    std::string family{};  // "inet", "ip", "ip6"
    std::string table{};
    std::string chain{};
};

// `nft list ruleset`: every input-hook base chain that drops or rejects a new connection to
// TCP port 445 from the LAN, by a rule or by its policy. Rules are taken in order; the first
// that matches decides. A rule that only matches other ports, other protocols, loopback or
// established connections does not match; one with conditions this reading does not know
// (addresses, interfaces other than loopback) is taken to match. Jumps are not followed.
std::vector<NftBlock> nftBlocksSamba(std::string_view ruleset);

// A family, table or chain name that may be put in an nft command as it is.
bool nftNameSafe(std::string_view name);

}  // namespace vd::app
