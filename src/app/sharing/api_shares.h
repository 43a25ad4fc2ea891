#pragma once
// The share API: the overview, making, editing and removing shares, the share list kept
// fresh for a few seconds (api_shares.cpp).

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "answers.h"
#include "changes.h"
#include "error.h"
#include "lan.h"

namespace vd::app {

void apiOverview(Server&, const LanSources&, const Request&, Response&);
void apiSetupShare(Server&, const LanSources&, const Request&, Response&);
void apiRemoveShare(Server&, const Request&, Response&);
void apiEditShare(Server&, const Request&, Response&);
void apiAccount(Server&, const Request&, Response&);

std::vector<SystemShare> cachedSystemShares();
// Where the shares screen's watch reads from; an empty member is the real one.
struct ShareWatchSources {
    std::function<std::vector<SystemShare>()> shares;  // the current share list
    std::function<std::string()> usershareDir;         // Samba's usershare folder
    std::function<void()> listChanged;                 // the share list is to be read afresh
};
// The shares screen's watch: a shared folder deleted, renamed or moved, or a share added or
// removed, rings its topic (inotify, while the screen follows).
Changes::Watch shareWatch(ShareWatchSources sources = {});
void invalidateSystemShares();
Result<std::string> validateSharePath(std::string_view path);
std::string defaultShareName(std::string_view path);

}  // namespace vd::app
