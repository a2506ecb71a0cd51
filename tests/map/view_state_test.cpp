#include "map/view_state.h"

#include <gtest/gtest.h>

namespace hop {
namespace {

struct degrees_case {
    double longitude, latitude;
    std::int32_t x, y;
};

TEST(PositionFromDegrees, ConvertsAndRounds) {
    const degrees_case cases[] = {
        {-180.0, 90.0, 0, 0},
        {0.0, 0.0, 32768, 32768},
        {180.0, -90.0, 65536, 65536},
        // 145 8 30E, 37 52S: 59190.23 -> 59190, 46554.83 -> 46555
        {145.0 + 8.5 / 60.0, -(37.0 + 52.0 / 60.0), 59190, 46555},
        // 0.001 degrees is 0.18 units: below the half, so it truncates back
        {0.001, 0.001, 32768, 32768},
        // 0.003 degrees is 0.546 units: past the half, so it rounds up
        {0.003, -0.003, 32769, 32769},
    };
    for (const auto& c : cases) {
        const auto p = position_from_degrees(c.longitude, c.latitude);
        EXPECT_EQ(p.x, c.x) << c.longitude << "," << c.latitude;
        EXPECT_EQ(p.y, c.y) << c.longitude << "," << c.latitude;
    }
}

TEST(ViewState, StartsZeroFilled) {
    view_state v;
    EXPECT_EQ(v.tracing, 0);
    EXPECT_EQ(v.zoom, 0);
    EXPECT_EQ(v.trace_count, 0);
    EXPECT_EQ(v.current_trace.load(), nullptr);
    EXPECT_EQ(v.city_lists[2], nullptr);
    ++v.trace_count;
    v.trace_count += 2;
    EXPECT_EQ(v.trace_count, 3);
}

} // namespace
} // namespace hop
