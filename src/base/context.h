#pragma once
// A Context bounds a piece of work: an absolute deadline, a stop source, and a file
// descriptor that becomes readable once the context ends (deadline passed or stopped),
// so that every reader polling it together with its socket wakes at once.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace vd {

using Clock = std::chrono::steady_clock;

class Context {
public:
    // A context that ends only when stopped.
    static std::shared_ptr<Context> background();
    // A context that ends at the deadline, or earlier when stopped; with a parent, the
    // earlier of the two deadlines wins and stopping the parent stops this one.
    static std::shared_ptr<Context> withDeadline(Clock::time_point deadline,
                                                 const std::shared_ptr<Context>& parent = nullptr);
    static std::shared_ptr<Context> withTimeout(Clock::duration d, const std::shared_ptr<Context>& parent = nullptr);

    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    void cancel();
    bool done() const;
    bool stopped() const { return stop_.stop_requested(); }
    std::optional<Clock::time_point> deadline() const { return deadline_; }
    // Time left until the deadline (zero once passed); nullopt without a deadline.
    std::optional<Clock::duration> remaining() const;
    std::stop_token token() const { return stop_.get_token(); }
    // Readable once the context has ended; never read it, only poll it.
    int fd() const { return fd_; }
    // Sleeps for d or until the context ends; true when the full time passed.
    bool sleepFor(Clock::duration d) const;
    // Poll timeout in milliseconds for waiting at most d within this context (-1 = forever).
    int pollTimeout(std::optional<Clock::duration> d = std::nullopt) const;

private:
    explicit Context(std::optional<Clock::time_point> deadline);
    std::optional<Clock::time_point> deadline_;
    std::stop_source stop_;
    int fd_ = -1;
    std::unique_ptr<std::stop_callback<std::function<void()>>> parentLink_;
    std::unique_ptr<std::stop_callback<std::function<void()>>> selfLink_;
};

using ContextPtr = std::shared_ptr<Context>;

}  // namespace vd
