/*
 * Implements a deadline and a stop request behind one pollable timer descriptor. Both routes end
 * in the same timer: a deadline arms it at creation, and a stop re-arms it to a moment long past.
 * A child takes the earlier deadline and listens to its parent's stop token, so stops travel
 * downwards only. Waiting code polls the descriptor with pollTimeout and then asks done, which
 * looks at the stop flag and the clock rather than the descriptor.
 */
#include "context.h"

#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>

namespace vd {

namespace {

// Splits nanoseconds into the two fields: 2,500,000,000 becomes 2 s and 500,000,000 ns.
timespec toTimespec(Clock::time_point t) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    if (ns <= 0) ns = 1;  // an all-zero value would disarm the timer
    return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

// steady_clock is CLOCK_MONOTONIC on Linux, so its time points arm a monotonic timerfd.
void arm(int fd, Clock::time_point at) {
    itimerspec spec{};
    spec.it_value = toTimespec(at);
    timerfd_settime(fd, TFD_TIMER_ABSTIME, &spec, nullptr);
}

}  // namespace

// A timerfd serves as the wake descriptor: it turns readable by itself at the deadline,
// with no thread to watch the clock, and stopping re-arms it to fire at once.
Context::Context(std::optional<Clock::time_point> deadline) : deadline_(deadline) {
    fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (fd_ < 0) throw std::runtime_error("timerfd_create failed");
    if (deadline_) arm(fd_, *deadline_);
    // Must follow the creation of fd_, which the callback uses. One nanosecond on the monotonic
    // clock is already past, so the timer fires immediately.
    selfLink_ = std::make_unique<std::stop_callback<std::function<void()>>>(
        stop_.get_token(), std::function<void()>([this] { arm(fd_, Clock::time_point(Clock::duration(1))); }));
}

Context::~Context() {
    // The order matters. Destroying a stop_callback waits for a run in progress on another thread,
    // so after this the parent can no longer call cancel here, and after the next line nothing can
    // arm fd_. Only then may the descriptor be closed.
    parentLink_.reset();
    selfLink_.reset();
    if (fd_ >= 0) close(fd_);
}

std::shared_ptr<Context> Context::background() { return std::shared_ptr<Context>(new Context(std::nullopt)); }

std::shared_ptr<Context> Context::withDeadline(Clock::time_point deadline, const std::shared_ptr<Context>& parent) {
    // With the parent due in 5 s and 30 s asked for, the child gets 5 s.
    if (parent && parent->deadline_ && *parent->deadline_ < deadline) deadline = *parent->deadline_;
    auto ctx = std::shared_ptr<Context>(new Context(deadline));
    if (parent) {
        // A raw pointer, because a shared_ptr held by the context's own callback would keep it
        // alive forever. If the parent has already stopped, the callback runs right here and the
        // child starts out ended.
        Context* raw = ctx.get();
        ctx->parentLink_ = std::make_unique<std::stop_callback<std::function<void()>>>(
            parent->token(), std::function<void()>([raw] { raw->cancel(); }));
    }
    return ctx;
}

std::shared_ptr<Context> Context::withTimeout(Clock::duration d, const std::shared_ptr<Context>& parent) {
    return withDeadline(Clock::now() + d, parent);
}

// Runs the callbacks on the calling thread before returning, children included. Further calls do
// nothing.
void Context::cancel() { stop_.request_stop(); }

bool Context::done() const {
    if (stop_.stop_requested()) return true;
    return deadline_ && Clock::now() >= *deadline_;
}

std::optional<Clock::duration> Context::remaining() const {
    if (!deadline_) return std::nullopt;
    auto left = *deadline_ - Clock::now();
    // Clamped to zero, since a negative poll timeout would mean waiting forever.
    return left < Clock::duration::zero() ? Clock::duration::zero() : left;
}

int Context::pollTimeout(std::optional<Clock::duration> d) const {
    auto left = remaining();
    if (d && (!left || *d < *left)) left = d;
    if (!left) return -1;
    // Rounded up: 0.4 ms becomes 1, not 0, so a waiting loop does not spin through the last
    // fraction.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(*left).count();
    return ms > 0x7fffffff ? 0x7fffffff : static_cast<int>(ms);
}

// poll may return early, on a signal for instance, so each round measures the time again. An ended
// context is checked first and wins even if the full time has passed too.
bool Context::sleepFor(Clock::duration d) const {
    auto until = Clock::now() + d;
    while (!done()) {
        auto now = Clock::now();
        if (now >= until) return true;
        pollfd p{fd_, POLLIN, 0};
        poll(&p, 1, pollTimeout(until - now));
    }
    return false;
}

}  // namespace vd
