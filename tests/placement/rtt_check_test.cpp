#include "placement/rtt_check.h"

#include <gtest/gtest.h>

#include "map/geometry.h"
#include "places_fixture.h"

namespace hop {
namespace {

using test::east_on_equator;

// With a home position at (0, 0): a candidate along the equator at the allowance's edge, each
// side of it, under the least counted time, with the round trip unknown, and at the antipode
// (half the circumference, 20015 km: 200 ms cannot reach it, 201 ms can).
TEST(RttCheckWithHome, AllowsUpToTheAllowanceAndRefusesPastIt) {
    const rtt_reference home{geo_point{0, 0}, {}};
    const struct {
        const char* what;
        std::int64_t rtt_us;
        geo_point at;
        bool allowed;
        const char* why;
    } cases[] = {
        {"inside", 2000, east_on_equator(199), true, ""},
        {"at the allowance", 2000, east_on_equator(200), true, ""},
        {"just past it", 2000, east_on_equator(200.5), false, "2 ms allows 200 km"},
        {"half a millisecond counted", 2500, east_on_equator(251), false, "2.5 ms allows 250 km"},
        {"0 ms counts as 1 ms: inside", 0, east_on_equator(100), true, ""},
        {"0 ms counts as 1 ms: past", 0, east_on_equator(101), false, "under 1 ms allows 100 km"},
        {"400 us counts as 1 ms", 400, east_on_equator(101), false, "under 1 ms allows 100 km"},
        {"round trip unknown", -1, geo_point{0, 180}, true, ""},
        {"antipode out of reach", 200000, geo_point{0, 180}, false, "200 ms allows 20000 km"},
        {"antipode in reach", 201000, geo_point{0, 180}, true, ""},
        {"the home itself", 0, geo_point{0, 0}, true, ""},
    };
    for (const auto& c : cases) {
        const rtt_verdict v = check_rtt(c.at, c.rtt_us, home);
        EXPECT_EQ(v.allowed, c.allowed) << c.what;
        EXPECT_EQ(v.why, c.why) << c.what;
        if (!c.allowed) {
            EXPECT_DOUBLE_EQ(v.allowed_km, rtt_allowance_km(c.rtt_us)) << c.what;
            EXPECT_NEAR(v.distance_km, great_circle_km(0, 0, c.at.latitude, c.at.longitude), 1e-9) << c.what;
        }
    }
}

// A real pair: London to Sydney is about 17,000 km, which a 2 ms round trip cannot cover.
TEST(RttCheckWithHome, SydneyIsOutOfReachOfLondonIn2Ms) {
    const rtt_verdict v = check_rtt(test::sydney, 2000, rtt_reference{test::london, {}});
    EXPECT_FALSE(v.allowed);
    EXPECT_EQ(v.why, "2 ms allows 200 km");
    EXPECT_NEAR(v.distance_km, 16990, 16990 * 0.005);
}

// A home position is the one reference when set: anchors beside it are not asked.
TEST(RttCheckWithHome, AnchorsAreNotAskedWhenAHomeIsSet) {
    const rtt_reference reference{geo_point{0, 0}, {{3, geo_point{0, 90}, 1000}}};
    EXPECT_TRUE(check_rtt(east_on_equator(150), 2000, reference).allowed);
}

// Without a home: (T_anchor + T_hop) x 100 km from each anchor with a known round trip.
TEST(RttCheckWithAnchors, AllowsUpToTheSumOfBothRoundTrips) {
    const rtt_reference one{std::nullopt, {{3, geo_point{0, 0}, 1000}}};
    const struct {
        const char* what;
        std::int64_t rtt_us;
        geo_point at;
        bool allowed;
        const char* why;
    } cases[] = {
        {"at the allowance", 2000, east_on_equator(300), true, ""},
        {"just past it", 2000, east_on_equator(300.5), false, "2 ms and hop 3's 1 ms allow 300 km"},
        {"hop under 1 ms counts 1 ms", 300, east_on_equator(201), false, "under 1 ms and hop 3's 1 ms allow 200 km"},
        {"round trip unknown", -1, geo_point{0, 180}, true, ""},
    };
    for (const auto& c : cases) {
        const rtt_verdict v = check_rtt(c.at, c.rtt_us, one);
        EXPECT_EQ(v.allowed, c.allowed) << c.what;
        EXPECT_EQ(v.why, c.why) << c.what;
    }

    // An anchor seen under a millisecond counts 1 ms too.
    const rtt_reference quick{std::nullopt, {{1, geo_point{0, 0}, 200}}};
    EXPECT_TRUE(check_rtt(east_on_equator(300), 2000, quick).allowed);
    EXPECT_FALSE(check_rtt(east_on_equator(301), 2000, quick).allowed);
}

// Several anchors: each is a bound of its own, so any one of them refuses; the text names the
// refusing anchor of the smallest allowance. An anchor whose round trip is unknown is no bound.
TEST(RttCheckWithAnchors, EveryAnchorBindsAndTheTightestRefusalIsNamed) {
    const rtt_anchor near_slow{2, geo_point{0, 0}, 30000}; // 3200 km at a 2 ms hop
    const rtt_anchor far_quick{5, geo_point{0, 20}, 1000}; // 300 km around 20 E
    const rtt_anchor unknown{7, geo_point{0, 0.5}, -1};
    const geo_point near_home = east_on_equator(50); // 50 km from the first, about 2170 km from the others

    EXPECT_TRUE(check_rtt(near_home, 2000, rtt_reference{std::nullopt, {near_slow, unknown}}).allowed);
    const rtt_verdict one_refuses = check_rtt(near_home, 2000, rtt_reference{std::nullopt, {near_slow, far_quick}});
    EXPECT_FALSE(one_refuses.allowed);
    EXPECT_EQ(one_refuses.why, "2 ms and hop 5's 1 ms allow 300 km");

    const rtt_anchor mid{4, geo_point{0, 10}, 4000}; // 600 km around 10 E: refuses too, less tightly
    const rtt_verdict both_refuse = check_rtt(near_home, 2000, rtt_reference{std::nullopt, {mid, far_quick}});
    EXPECT_EQ(both_refuse.why, "2 ms and hop 5's 1 ms allow 300 km");
    const rtt_verdict reversed = check_rtt(near_home, 2000, rtt_reference{std::nullopt, {far_quick, mid}});
    EXPECT_EQ(reversed.why, both_refuse.why);
    EXPECT_NEAR(reversed.distance_km, great_circle_km(0, 20, 0, near_home.longitude), 1e-9);

    EXPECT_TRUE(check_rtt(geo_point{0, 180}, 2000, rtt_reference{std::nullopt, {unknown}}).allowed);
    EXPECT_TRUE(check_rtt(geo_point{0, 180}, 2000, rtt_reference{}).allowed);
}

TEST(RttWords, WholeTenthsAndUnderAMillisecond) {
    const struct {
        std::int64_t us;
        const char* words;
    } cases[] = {
        {0, "under 1 ms"}, {999, "under 1 ms"}, {1000, "1 ms"},  {1049, "1 ms"},
        {1050, "1.1 ms"},  {2500, "2.5 ms"},    {9960, "10 ms"}, {152000, "152 ms"},
    };
    for (const auto& c : cases) EXPECT_EQ(rtt_words(c.us), c.words) << c.us;
}

} // namespace
} // namespace hop
