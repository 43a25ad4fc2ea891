#pragma once
// What the open screens follow: named topics ("discovery", "printers", "shares") that a
// folder rings when its list changed. A folder may give a topic a watch (an mDNS listener,
// a poller, inotify), which runs only while some screen follows.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vd::app {

class Changes {
public:
    using Ring = std::function<void()>;
    // What keeps a started watch alive; dropping it stops the watch.
    class Running {
    public:
        virtual ~Running() = default;
    };
    // Starts a topic's watch, which calls ring on every change.
    using Watch = std::function<std::unique_ptr<Running>(Ring ring)>;

    // One following stream: an eventfd readable once anything it follows rang.
    class Follower {
    public:
        Follower();
        ~Follower();
        Follower(const Follower&) = delete;
        Follower& operator=(const Follower&) = delete;
        int fd() const { return fd_; }
        // The topics rung since the last call; the fd becomes unreadable.
        std::set<std::string> take();

    private:
        friend class Changes;
        void add(const std::string& topic);
        int fd_ = -1;
        std::mutex mu_;
        std::set<std::string> rung_;
    };

    ~Changes();
    void addWatch(const std::string& topic, Watch watch);
    void ring(const std::string& topic);
    // Starts the watches when this is the first follower; they stop with the last one.
    std::shared_ptr<Follower> follow();
    std::size_t followers() const;
    // Ends every running watch (the server's end); followers stay but hear no more from them.
    void stopWatches();

private:
    void left();

    mutable std::mutex mu_;
    std::map<std::string, Watch> watches_;
    std::vector<std::weak_ptr<Follower>> followers_;
    std::vector<std::unique_ptr<Running>> running_;
    int count_ = 0;
};

// Keeps any object that stops its work when destroyed as a running watch.
template <typename T>
class Holding : public Changes::Running {
public:
    explicit Holding(std::unique_ptr<T> p) : p_(std::move(p)) {}

private:
    std::unique_ptr<T> p_;
};
template <typename T>
std::unique_ptr<Changes::Running> holdWatch(std::unique_ptr<T> p) {
    if (!p) return nullptr;
    return std::make_unique<Holding<T>>(std::move(p));
}

// A watch that reads a list's signature every so often on a thread of its own and rings when
// it differs from the last one (the first read only sets it).
Changes::Watch pollingWatch(std::chrono::milliseconds every, std::function<std::string()> read);

}  // namespace vd::app
