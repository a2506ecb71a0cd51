#include "map/view_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <thread>
#include <vector>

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
        // far past the 32-bit range (a hand-edited cache line): held at the ends
        {1e12, 1e12, INT32_MAX, INT32_MIN},
    };
    for (const auto& c : cases) {
        const auto p = position_from_degrees(c.longitude, c.latitude);
        EXPECT_EQ(p.x, c.x) << c.longitude << "," << c.latitude;
        EXPECT_EQ(p.y, c.y) << c.longitude << "," << c.latitude;
    }
}

// A view whose fields all follow from one number, so a copy mixed from two changes shows.
view_t view_number(std::int32_t k) {
    view_t v;
    v.globe_mode = k % 2;
    v.wraps = (k / 2) % 2;
    v.world_width = 831;
    v.world_height = 572;
    v.view_left = k % 831;
    v.view_right = (k + 100) % 831;
    v.view_top = k % 500;
    v.view_bottom = k % 500 + 72;
    v.lon_offset = k % 831;
    v.lat_offset = -(k % 500);
    v.zoom = k;
    v.visible_width = k + 1;
    v.visible_height = k + 2;
    v.client_width = k + 3;
    v.client_height = k + 4;
    v.detail_level = k % 3;
    v.zoom_limit_level = k % 4;
    v.globe_radius = k / 3;
    return v;
}

// The UI thread sets whole views while a second writer (the rotation thread) moves the view on
// from what it finds, and drawers copy it: every copy must be one of the views written, never
// part of one and part of another. Run under ThreadSanitizer too.
TEST(SharedView, ReadersSeeEveryChangeWhole) {
    shared_view view;
    view.update([](view_t& v) { v = view_number(0); });
    constexpr int changes = 20000;
    std::atomic<bool> writing{true};
    std::atomic<long> copies{0}, torn{0};

    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (writing.load()) {
                const view_t seen = view.snapshot();
                if (!(seen == view_number(seen.zoom))) ++torn;
                ++copies;
            }
        });
    }
    std::thread turner([&] {
        for (int k = 0; k < changes; ++k) view.update([](view_t& v) { v = view_number(v.zoom + 1); });
    });
    for (int k = 0; k < changes; ++k) view.update([k](view_t& v) { v = view_number(v.zoom + k % 7); });
    turner.join();
    writing = false;
    for (std::thread& t : readers) t.join();

    EXPECT_EQ(torn.load(), 0) << "of " << copies.load() << " copies";
    EXPECT_GT(copies.load(), 0);
    // Both writers' read-modify-write steps counted: none was lost to the other.
    const std::int32_t expected = changes + [] {
        std::int32_t sum = 0;
        for (int k = 0; k < changes; ++k) sum += k % 7;
        return sum;
    }();
    EXPECT_EQ(view.snapshot(), view_number(expected));
}

} // namespace
} // namespace hop
