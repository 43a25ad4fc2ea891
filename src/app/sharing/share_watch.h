#pragma once
// The shares screen's watch: a shared folder deleted, renamed or moved, or a share added or
// removed, rings its topic (inotify, while the screen follows) (share_watch.cpp).

#include <functional>
#include <string>
#include <vector>

#include "changes.h"
#include "lan.h"

namespace vd::app {

// Where the watch reads from; an empty member is the real one (the share list read afresh,
// Samba's usershare folder, nothing kept to drop).
struct ShareWatchSources {
    std::function<std::vector<SystemShare>()> shares;  // the current share list
    std::function<std::string()> usershareDir;         // Samba's usershare folder
    std::function<void()> listChanged;                 // the share list is to be read afresh
};
Changes::Watch shareWatch(ShareWatchSources sources = {});

}  // namespace vd::app
