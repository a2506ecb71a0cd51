// Giving up on blocking work when the calling thread is asked to stop.

#include "platform/stop_scope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace hop {
namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

TEST(RunAbandonable, OutsideAStopScopeRunsOnTheCallingThread) {
    const auto caller = std::this_thread::get_id();
    const auto ran_on = run_abandonable([] { return std::this_thread::get_id(); });
    ASSERT_TRUE(ran_on.has_value());
    EXPECT_EQ(*ran_on, caller);
    EXPECT_FALSE(stop_requested_here());
}

TEST(RunAbandonable, InsideAScopeHandsBackTheResultOfFinishedWork) {
    std::atomic<bool> stop{false};
    const stop_scope scope(stop);
    const auto got = run_abandonable([] {
        std::this_thread::sleep_for(30ms);
        return std::string("answer");
    });
    EXPECT_EQ(got, "answer");
}

// Work that would block for a minute is given up on soon after the stop is asked for; a
// stop asked for before the call gives up at once. Scopes nest and unwind.
TEST(RunAbandonable, GivesUpSoonAfterTheStopRequest) {
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> requested_at{0};
    std::thread stopper([&] {
        std::this_thread::sleep_for(150ms);
        requested_at = steady::now().time_since_epoch().count();
        stop = true;
    });
    std::optional<int> got;
    {
        const stop_scope scope(stop);
        got = run_abandonable([] {
            std::this_thread::sleep_for(60s);
            return 1;
        });
        EXPECT_TRUE(stop_requested_here());
        const auto again = steady::now();
        EXPECT_FALSE(run_abandonable([] { return 2; }).has_value());
        EXPECT_LT(steady::now() - again, 10ms);
    }
    const auto returned = steady::now().time_since_epoch().count();
    stopper.join();
    EXPECT_FALSE(got.has_value());
    const auto late = steady::duration(returned - requested_at.load());
    EXPECT_GE(late, 0ms);
    EXPECT_LT(late, 100ms) << std::chrono::duration_cast<std::chrono::milliseconds>(late).count() << " ms";
    EXPECT_FALSE(stop_requested_here()); // the scope is gone
}

} // namespace
} // namespace hop
