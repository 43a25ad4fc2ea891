/*
 * Checks that a context's state and its file descriptor agree: the descriptor polls readable once
 * the context is done, whether by its deadline, its own cancel or a parent's cancel.
 */
#include "context.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <thread>

using namespace std::chrono_literals;

namespace {

bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    // A zero timeout makes poll a snapshot of the present state, not a wait.
    return poll(&p, 1, 0) == 1;
}

TEST(Context, FdTurnsReadableAtDeadlineAndOnCancel) {
    auto ctx = vd::Context::withTimeout(80ms);
    EXPECT_FALSE(readable(ctx->fd()));
    EXPECT_FALSE(ctx->done());
    pollfd p{ctx->fd(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    EXPECT_TRUE(ctx->done());

    auto bg = vd::Context::background();
    EXPECT_FALSE(readable(bg->fd()));
    std::thread t([&] { bg->cancel(); });
    t.join();
    EXPECT_TRUE(readable(bg->fd()));
    EXPECT_TRUE(bg->done());
}

TEST(Context, ParentDeadlineWinsAndParentStopReachesChild) {
    auto parent = vd::Context::withTimeout(1s);
    auto child = vd::Context::withTimeout(1h, parent);
    ASSERT_TRUE(child->deadline());
    EXPECT_EQ(*child->deadline(), *parent->deadline());
    auto shorter = vd::Context::withTimeout(10ms, parent);
    EXPECT_LT(*shorter->deadline(), *parent->deadline());

    parent->cancel();
    EXPECT_TRUE(child->done());
    EXPECT_TRUE(readable(child->fd()));
    // The parent's cancel must cut this short with false; a sleep that ignored it would hold the
    // test for an hour.
    EXPECT_FALSE(child->sleepFor(1h));
}

}  // namespace
