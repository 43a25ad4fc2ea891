// Watching the shared folders while the shares screen is open: a folder deleted, renamed or
// moved, and shares added or removed in Samba's usershare folder, ring the "shares" topic.

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "share_watch.h"
#include "usershare.h"

namespace vd::app {

namespace {

constexpr std::size_t kMaxWatches = 256;
constexpr uint32_t kSelfEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_ATTRIB;
constexpr uint32_t kDirEvents = IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_ONLYDIR;
constexpr uint32_t kUsershareEvents = IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_CLOSE_WRITE;

// What a watched path is to the shares; one path may be several (a share inside another).
enum Role : unsigned { Folder = 1, Parent = 2, Usershares = 4 };

class ShareWatch {
public:
    ShareWatch(ShareWatchSources src, Changes::Ring ring)
        : src_(std::move(src)), ring_(std::move(ring)), stop_(::eventfd(0, EFD_CLOEXEC)) {
        if (!src_.shares) src_.shares = listSystemShares;
        if (!src_.usershareDir) src_.usershareDir = usersharePath;
        if (!src_.listChanged) src_.listChanged = [] {};
        thread_ = std::jthread([this] { loop(); });
    }
    ~ShareWatch() {
        std::uint64_t one = 1;
        if (stop_ >= 0) (void)!::write(stop_, &one, sizeof one);
        if (thread_.joinable()) thread_.join();
        if (stop_ >= 0) ::close(stop_);
    }
    ShareWatch(const ShareWatch&) = delete;
    ShareWatch& operator=(const ShareWatch&) = delete;

private:
    // A fresh inotify descriptor for the current shares: each folder itself, its parent (for a
    // rename seen from outside) and the usershare folder. The usershare folder is watched
    // before the list is read, so a share added while it is read still rings; a folder gone
    // before its own watch took hold is a change too. Answers whether anything is found lost.
    bool arm(int& fd) {
        fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (fd < 0) return false;
        roles_.clear();
        auto add = [&](const std::string& path, uint32_t mask, Role role) {
            if (roles_.size() >= kMaxWatches || path.empty()) return true;
            int wd = ::inotify_add_watch(fd, path.c_str(), mask | IN_MASK_ADD);
            if (wd < 0) return false;
            roles_[wd] |= role;
            return true;
        };
        add(src_.usershareDir(), kUsershareEvents, Usershares);
        names_.clear();
        std::set<std::string> lost;
        for (const auto& s : src_.shares()) {
            if (s.type != "disk" || s.special || s.path.empty()) continue;
            std::filesystem::path p(s.path);
            add(p.parent_path().string(), kDirEvents, Parent);
            names_.insert(p.filename().string());
            if (!add(s.path, kSelfEvents, Folder)) lost.insert(s.path);
        }
        bool newlyLost = false;
        for (const auto& path : lost) newlyLost = newlyLost || !lost_.contains(path);
        lost_ = std::move(lost);
        return newlyLost;
    }

    // Whether the events waiting on fd concern the shares.
    bool drain(int fd) {
        bool changed = false;
        alignas(inotify_event) char buf[8192];
        ssize_t len;
        while ((len = ::read(fd, buf, sizeof buf)) > 0) {
            for (char* at = buf; at < buf + len;) {
                auto* e = reinterpret_cast<inotify_event*>(at);
                auto it = roles_.find(e->wd);
                if (it != roles_.end()) {
                    unsigned role = it->second;
                    // A parent's event counts only for a shared folder's own name.
                    bool named = e->len && names_.contains(e->name);
                    if ((role & (Folder | Usershares)) || ((role & Parent) && named)) changed = true;
                }
                at += sizeof(inotify_event) + e->len;
            }
        }
        return changed;
    }

    void loop() {
        int fd = -1;
        if (arm(fd)) ring_();
        while (true) {
            pollfd p[2] = {{stop_, POLLIN, 0}, {fd, POLLIN, 0}};
            int r = ::poll(p, fd >= 0 ? 2 : 1, -1);
            if (r < 0 && errno != EINTR) break;
            if (p[0].revents & POLLIN) break;
            if (fd < 0 || !(p[1].revents & POLLIN) || !drain(fd)) continue;
            // The list is read afresh before anyone hears of the change, so what the screen
            // reads next is current.
            src_.listChanged();
            int next = -1;
            arm(next);
            ::close(fd);
            fd = next;
            ring_();
        }
        if (fd >= 0) ::close(fd);
    }

    ShareWatchSources src_;
    Changes::Ring ring_;
    int stop_ = -1;
    // The loop's thread only:
    std::map<int, unsigned> roles_;
    std::set<std::string> names_;
    std::set<std::string> lost_;  // shared folders that could not be watched at the last look
    std::jthread thread_;
};

}  // namespace

Changes::Watch shareWatch(ShareWatchSources sources) {
    return [sources = std::move(sources)](Changes::Ring ring) -> std::unique_ptr<Changes::Running> {
        return holdWatch(std::make_unique<ShareWatch>(sources, std::move(ring)));
    };
}

}  // namespace vd::app
