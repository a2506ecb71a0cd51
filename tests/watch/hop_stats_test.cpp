#include "watch/hop_stats.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace hop::test {
namespace {

ip_address ip(const char* text) { return ip_address::from_network_order(inet_addr(text)); }

// The figures of a series computed the plain way: two passes in long double over the kept
// samples, which is what the running update must agree with.
struct reference {
    double mean = 0, stdev = 0, best = 0, worst = 0, last = 0;
};
reference two_pass(const std::vector<std::int64_t>& rtts_us) {
    reference r;
    long double sum = 0;
    for (std::int64_t us : rtts_us) sum += static_cast<long double>(us) / 1000.0L;
    const long double mean = sum / static_cast<long double>(rtts_us.size());
    long double squares = 0;
    r.best = r.worst = static_cast<double>(rtts_us.front()) / 1000.0;
    for (std::int64_t us : rtts_us) {
        const long double ms = static_cast<long double>(us) / 1000.0L;
        squares += (ms - mean) * (ms - mean);
        r.best = std::min(r.best, static_cast<double>(ms));
        r.worst = std::max(r.worst, static_cast<double>(ms));
    }
    r.mean = static_cast<double>(mean);
    r.stdev = static_cast<double>(std::sqrt(squares / static_cast<long double>(rtts_us.size())));
    r.last = static_cast<double>(rtts_us.back()) / 1000.0;
    return r;
}

struct series_case {
    const char* name;
    std::vector<std::int64_t> rtts_us; // the answers, in order
    int losses;                        // probes without an answer, interleaved
};

// A tolerance relative to the series' own size, as a double's rounding allows.
double close_to(double expected) { return 1e-9 * std::max(1.0, std::fabs(expected)); }

TEST(HopStats, FiguresMatchATwoPassComputation) {
    std::mt19937 random(7);
    std::vector<std::int64_t> jittered;
    std::normal_distribution<double> around(25'000.0, 3'000.0);
    for (int i = 0; i < 5000; ++i) jittered.push_back(static_cast<std::int64_t>(std::max(1.0, around(random))));
    // A huge round trip with microsecond jitter: a sum of squares minus the squared sum would
    // cancel to noise (or go negative) here; the running update must not.
    std::vector<std::int64_t> far_off;
    for (int i = 0; i < 1000; ++i) far_off.push_back(1'000'000'000 + (i % 7) * 3);

    const std::vector<series_case> cases = {
        {"one answer", {12'345}, 0},
        {"two answers and a loss", {1'000, 3'000}, 1},
        {"equal answers", {5'000, 5'000, 5'000, 5'000}, 2},
        {"falling then rising", {9'000, 1'000, 4'000, 16'000, 2'500}, 3},
        {"jittered", jittered, 250},
        {"far off", far_off, 0},
    };
    for (const series_case& c : cases) {
        SCOPED_TRACE(c.name);
        hop_stats stats;
        int lost = 0;
        for (std::size_t i = 0; i < c.rtts_us.size(); ++i) {
            if (lost < c.losses && i % 2 == 1) {
                stats.add_loss();
                ++lost;
            }
            stats.add_answer(ip("198.51.100.1"), c.rtts_us[i]);
        }
        for (; lost < c.losses; ++lost) stats.add_loss();

        const reference r = two_pass(c.rtts_us);
        const int sent = static_cast<int>(c.rtts_us.size()) + c.losses;
        EXPECT_EQ(stats.sent(), sent);
        EXPECT_EQ(stats.received(), static_cast<int>(c.rtts_us.size()));
        EXPECT_NEAR(*stats.loss_pct(), 100.0 * c.losses / sent, 1e-12);
        EXPECT_NEAR(*stats.avg_ms(), r.mean, close_to(r.mean));
        EXPECT_NEAR(*stats.stdev_ms(), r.stdev, std::max(close_to(r.stdev), 1e-6));
        EXPECT_DOUBLE_EQ(*stats.best_ms(), r.best);
        EXPECT_DOUBLE_EQ(*stats.worst_ms(), r.worst);
        EXPECT_DOUBLE_EQ(*stats.last_ms(), r.last);
    }
}

TEST(HopStats, AHopThatNeverAnsweredHasNoTimes) {
    hop_stats stats;
    EXPECT_EQ(stats.loss_pct(), std::nullopt);            // nothing sent yet
    for (int i = 0; i < 3; ++i) stats.add(probe_reply{}); // timeouts
    EXPECT_EQ(stats.sent(), 3);
    EXPECT_EQ(stats.received(), 0);
    EXPECT_DOUBLE_EQ(*stats.loss_pct(), 100.0);
    for (const std::optional<double>& figure :
         {stats.last_ms(), stats.avg_ms(), stats.best_ms(), stats.worst_ms(), stats.stdev_ms()})
        EXPECT_EQ(figure, std::nullopt);
    EXPECT_THAT(stats.addresses(), ::testing::IsEmpty());
}

TEST(HopStats, RepliesCountAsAnswersOrLosses) {
    // Every kind with an answer counts as received at its address; a timeout and a send
    // error count as lost.
    hop_stats stats;
    const std::vector<probe_reply> replies = {
        {reply_kind::time_exceeded, ip("10.0.0.1"), 0, 0, 2'000},
        {reply_kind::echo_reply, ip("10.0.0.2"), 0, 0, 4'000},
        {reply_kind::unreachable, ip("10.0.0.1"), 1, 0, 6'000},
        {reply_kind::timeout, {}, 0, 0, 0},
        {reply_kind::send_error, {}, 0, 101, 0},
    };
    for (const probe_reply& reply : replies) stats.add(reply);
    EXPECT_EQ(stats.sent(), 5);
    EXPECT_EQ(stats.received(), 3);
    EXPECT_DOUBLE_EQ(*stats.avg_ms(), 4.0);
    EXPECT_DOUBLE_EQ(*stats.last_ms(), 6.0);
}

TEST(HopStats, AddressesAreCountedInTheOrderFirstSeenAndNamedByAddress) {
    hop_stats stats;
    for (const char* address : {"10.0.0.7", "10.0.0.8", "10.0.0.7", "10.0.0.9", "10.0.0.7", "10.0.0.8"})
        stats.add_answer(ip(address), 1'000);
    stats.set_name(ip("10.0.0.8"), "b.example");
    stats.set_name(ip("10.0.0.99"), "never.example"); // not seen here: nothing changes
    const std::vector<hop_address>& seen = stats.addresses();
    ASSERT_EQ(seen.size(), 3U);
    EXPECT_EQ(seen[0].address, ip("10.0.0.7"));
    EXPECT_EQ(seen[0].count, 3);
    EXPECT_EQ(seen[0].name, std::nullopt);
    EXPECT_EQ(seen[1].address, ip("10.0.0.8"));
    EXPECT_EQ(seen[1].count, 2);
    EXPECT_EQ(seen[1].name, std::optional<std::string>("b.example"));
    EXPECT_EQ(seen[2].address, ip("10.0.0.9"));
    EXPECT_EQ(seen[2].count, 1);
}

} // namespace
} // namespace hop::test
