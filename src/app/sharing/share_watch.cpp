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

#include "changes.h"
#include "sharing.h"

namespace vd::app {

namespace {

constexpr std::size_t kMaxWatches = 256;
constexpr uint32_t kSelfEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_ATTRIB;
constexpr uint32_t kDirEvents = IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_ONLYDIR;

class ShareWatch {
public:
    explicit ShareWatch(Changes::Ring ring) : ring_(std::move(ring)), stop_(::eventfd(0, EFD_CLOEXEC)) {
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
    // One inotify descriptor for the current shares: each folder itself, its parent (for a
    // rename seen from outside) and the usershare folder. Made again after every change.
    enum class Kind { Folder, Parent, Usershares };
    int arm(std::set<std::string>& names) {
        int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (fd < 0) return -1;
        wds_.clear();
        auto add = [&](const std::string& path, uint32_t mask, Kind kind) {
            if (wds_.size() >= kMaxWatches || path.empty()) return;
            int wd = ::inotify_add_watch(fd, path.c_str(), mask);
            // One folder may be both a share and a share's parent: the folder's own role wins.
            if (wd >= 0) wds_.try_emplace(wd, kind);
        };
        names.clear();
        for (const auto& s : cachedSystemShares()) {
            if (s.type != "disk" || s.special || s.path.empty()) continue;
            std::filesystem::path p(s.path);
            add(s.path, kSelfEvents, Kind::Folder);
            add(p.parent_path().string(), kDirEvents, Kind::Parent);
            names.insert(p.filename().string());
        }
        std::string dir = usersharePath();
        add(dir, IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_CLOSE_WRITE, Kind::Usershares);
        return fd;
    }

    void loop() {
        std::set<std::string> names;
        int fd = arm(names);
        while (true) {
            pollfd p[2] = {{stop_, POLLIN, 0}, {fd, POLLIN, 0}};
            int r = ::poll(p, fd >= 0 ? 2 : 1, -1);
            if (r < 0 && errno != EINTR) break;
            if (p[0].revents & POLLIN) break;
            if (fd < 0 || !(p[1].revents & POLLIN)) continue;
            bool changed = false;
            alignas(inotify_event) char buf[8192];
            ssize_t len;
            while ((len = ::read(fd, buf, sizeof buf)) > 0) {
                for (char* at = buf; at < buf + len;) {
                    auto* e = reinterpret_cast<inotify_event*>(at);
                    auto it = wds_.find(e->wd);
                    if (it != wds_.end()) {
                        // A parent's event counts only for a shared folder's own name.
                        if (it->second != Kind::Parent || (e->len && names.contains(e->name))) changed = true;
                    }
                    at += sizeof(inotify_event) + e->len;
                }
            }
            if (!changed) continue;
            ring_();
            ::close(fd);
            // The usershare folder's new state is read afresh, so the next list is current.
            invalidateSystemShares();
            fd = arm(names);
        }
        if (fd >= 0) ::close(fd);
    }

    Changes::Ring ring_;
    int stop_ = -1;
    std::map<int, Kind> wds_;  // the loop's thread only
    std::jthread thread_;
};

}  // namespace

Changes::Watch shareWatch() {
    return [](Changes::Ring ring) -> std::unique_ptr<Changes::Running> {
        return holdWatch(std::make_unique<ShareWatch>(std::move(ring)));
    };
}

}  // namespace vd::app
