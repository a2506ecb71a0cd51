// Giving up on blocking work when the calling thread is asked to stop.

#include "platform/stop_scope.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <filesystem>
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

// The threads of this process.
std::size_t thread_count() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// A helper started ahead, outside any scope, is the one the thread's look-ups then run on:
// no thread is started for them. Starting it again keeps it.
TEST(RunAbandonable, AHelperStartedAheadRunsTheLookUps) {
    std::thread::id caller, first, second;
    std::size_t before = 0, ahead = 0, after = 0;
    std::thread([&] {
        caller = std::this_thread::get_id();
        before = thread_count();
        start_abandonable_helper();
        ahead = thread_count();
        std::atomic<bool> stop{false};
        const stop_scope scope(stop);
        first = run_abandonable([] { return std::this_thread::get_id(); }).value();
        start_abandonable_helper();
        second = run_abandonable([] { return std::this_thread::get_id(); }).value();
        after = thread_count();
    }).join();
    EXPECT_EQ(ahead, before + 1);
    EXPECT_EQ(after, ahead);
    EXPECT_NE(first, caller);
    EXPECT_EQ(first, second);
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

// The calling thread's processor time so far.
steady::duration thread_cpu() {
    rusage use{};
    getrusage(RUSAGE_THREAD, &use);
    return std::chrono::seconds(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           std::chrono::microseconds(use.ru_utime.tv_usec + use.ru_stime.tv_usec);
}

// While its work runs, the caller sleeps: under a stop signal (woken by its descriptor) and
// under a bare flag (looking at it in slices) alike, the caller's processor time over many
// hand-overs of 1 ms pieces stays a small part of the time they took, as it does for the
// same pieces run on the caller itself. A caller that watched for the answer in a loop
// would spend its share of every piece awake.
TEST(RunAbandonable, TheCallerSleepsWhileItsWorkRuns) {
    constexpr int pieces = 200;
    const auto piece = [] {
        std::this_thread::sleep_for(1ms);
        return 1;
    };
    // The reference: the same pieces on the calling thread.
    const steady::duration cpu_before = thread_cpu();
    const auto wall_before = steady::now();
    for (int i = 0; i < pieces; ++i) piece();
    const double reference = std::chrono::duration<double>(thread_cpu() - cpu_before).count() /
                             std::chrono::duration<double>(steady::now() - wall_before).count();

    stop_signal signal;
    std::atomic<bool> flag{false};
    for (const bool with_descriptor : {true, false}) {
        SCOPED_TRACE(with_descriptor ? "stop signal" : "bare flag");
        std::optional<stop_scope> scope;
        if (with_descriptor)
            scope.emplace(signal);
        else
            scope.emplace(flag);
        int sum = 0;
        const steady::duration cpu = thread_cpu();
        const auto wall = steady::now();
        for (int i = 0; i < pieces; ++i) sum += run_abandonable(piece).value_or(0);
        const double share = std::chrono::duration<double>(thread_cpu() - cpu).count() /
                             std::chrono::duration<double>(steady::now() - wall).count();
        EXPECT_EQ(sum, pieces);
        EXPECT_LT(share, reference + 0.05)
            << "awake " << share * 100 << "% of the time, " << reference * 100 << "% for the pieces run here";
    }
}

} // namespace
} // namespace hop
