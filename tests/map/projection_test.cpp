// The flat and the globe projection, row by row: the seam, the poles and the limb.
#include "map/projection.h"

#include <gtest/gtest.h>

#include <variant>

#include "view_fixture.h"

namespace hop {
namespace {

constexpr std::int32_t W = 831;
constexpr std::int32_t H = 572;

// The view a size event leaves, optionally turned east by `turn` world units.
view_t sized_view(std::int32_t client_w, std::int32_t client_h, std::int32_t globe_mode, std::int32_t turn = 0) {
    view_t v = test::sized_view(client_w, client_h, globe_mode);
    if (turn != 0) rotate_view(v, turn);
    return v;
}

TEST(Projection, ChosenOnceFromGlobeMode) {
    // Any value but 0 is the globe, so a settings value of 2 cannot draw the map flat and the
    // hops on a globe.
    const struct {
        std::int32_t mode;
        bool globe;
    } rows[] = {{0, false}, {1, true}, {2, true}, {-1, true}};
    for (const auto& r : rows) {
        const projection p = projection_of(sized_view(600, 600, r.mode));
        EXPECT_EQ(std::holds_alternative<globe_projection>(p), r.globe) << r.mode;
    }
}

TEST(Projection, LevelFollowsTheFlatMapAndStaysLowOnTheGlobe) {
    const struct {
        std::int32_t mode, detail;
        std::size_t level;
    } rows[] = {
        {0, 0, 0}, {0, 1, 1}, {0, 2, 2}, {0, -1, 0}, {0, 7, 2}, {1, 2, 0}, {1, 1, 0},
    };
    for (const auto& r : rows) {
        view_t v = sized_view(600, 600, r.mode);
        v.detail_level = r.detail;
        EXPECT_EQ(projection_level(projection_of(v)), r.level) << "mode " << r.mode << " detail " << r.detail;
    }
}

struct screen_row {
    const char* what;
    std::int32_t mode, turn;
    map_position at;
    bool visible;
    std::int32_t x, y;
};

TEST(Projection, PositionToScreen) {
    const screen_row rows[] = {
        // Flat, 1000 by 700 client: the canvas is the W by H world from the top-left corner.
        {"flat: centre", 0, 0, {32768, 32768}, true, 416, 286},
        {"flat: north pole", 0, 0, {32768, 0}, true, 416, 0},
        {"flat: south pole", 0, 0, {32768, 65536}, true, 416, H},
        {"flat: west end of the seam", 0, 0, {0, 32768}, true, 0, 286},
        {"flat: east end of the seam", 0, 0, {65536, 32768}, true, W, 286},
        // Turned by 100: the window runs from 731 over the seam; world x 0 lies 100 east of its left edge.
        {"flat turned: just east of the seam", 0, 100, {0, 32768}, true, 100, 286},
        {"flat turned: just west of the seam", 0, 100, {65536, 32768}, true, 100, 286},
        {"flat turned: the window's left edge", 0, 100, {57651, 32768}, true, 0, 286},
        // Globe, 600 by 600 client: centre (300, 300), radius 200. The canvas point 416 lies
        // half a world unit east of the facing meridian: 200 sin(0.5 / 831 x 6.28) = 0.76.
        {"globe: centre", 1, 0, {32768, 32768}, true, 301, 300},
        {"globe: north pole", 1, 0, {32768, 0}, true, 300, 100},
        {"globe: south pole", 1, 0, {32768, 65536}, true, 300, 500},
        // The west limb is world x W / 4 = 207.75: canvas 207 is behind it, 208 in front.
        {"globe: behind the west limb", 1, 0, {16326, 32768}, false, 0, 0},
        {"globe: just inside the west limb", 1, 0, {16405, 32768}, true, 100, 300},
        {"globe: behind the east limb", 1, 0, {49210, 32768}, false, 0, 0},
        {"globe: the seam faces away", 1, 0, {0, 32768}, false, 0, 0},
        // Half a turn (415): both ends of the seam now face the viewer, half a unit west of the middle.
        {"globe turned: 180 W", 1, 415, {0, 32768}, true, 299, 300},
        {"globe turned: 180 E", 1, 415, {65536, 32768}, true, 299, 300},
        {"globe turned: the old centre is behind", 1, 415, {32768, 32768}, false, 0, 0},
    };
    for (const screen_row& r : rows) {
        const view_t v = r.mode == 0 ? sized_view(1000, 700, 0, r.turn) : sized_view(600, 600, 1, r.turn);
        const projection p = projection_of(v);
        std::int32_t x = 0, y = 0;
        const bool visible = std::visit([&](const auto& s) { return s.position_to_screen(r.at, x, y); }, p);
        EXPECT_EQ(visible, r.visible) << r.what;
        if (!r.visible) continue;
        EXPECT_EQ(x, r.x) << r.what;
        EXPECT_EQ(y, r.y) << r.what;
    }
}

struct world_row {
    const char* what;
    std::int32_t mode, turn;
    double wx, wy;
    bool visible;
    double x, y;
};

TEST(Projection, WorldPointToScreen) {
    const world_row rows[] = {
        {"flat: zoom 1 keeps world units", 0, 0, 415.5, 286, true, 415.5, 286},
        {"flat: a corner", 0, 0, W, H, true, W, H},
        {"flat turned: west of the window's edge, carried east", 0, 100, 730, 10, true, W - 1, 10},
        {"flat turned: past the seam", 0, 100, 0.5, 10, true, 100.5, 10},
        // The globe carries map data by the turn before it projects it.
        {"globe: facing point", 1, 0, 415.5, 286, true, 300, 300},
        {"globe turned: the point turned to the front", 1, 100, 315.5, 286, true, 300, 300},
        {"globe: exactly on the east limb", 1, 0, 3 * W / 4.0, 286, false, 0, 0},
        {"globe turned: the limb moves with the turn", 1, 100, 3 * W / 4.0 - 100 - 0.5, 286, true, 500, 300},
    };
    for (const world_row& r : rows) {
        const view_t v = r.mode == 0 ? sized_view(1000, 700, 0, r.turn) : sized_view(600, 600, 1, r.turn);
        const projection p = projection_of(v);
        double x = r.wx, y = r.wy;
        const bool visible = std::visit([&](const auto& s) { return s.world_to_screen(x, y); }, p);
        EXPECT_EQ(visible, r.visible) << r.what;
        if (!r.visible) continue;
        EXPECT_NEAR(x, r.x, 0.01) << r.what;
        EXPECT_NEAR(y, r.y, 1e-9) << r.what;
    }
}

TEST(Projection, FlatMapSkipsCellsOutOfViewAndTheGlobeDrawsThemAll) {
    // Low level, 4 by 4 cells of 256 units: column 3 lies east of a window over the west half.
    view_t v = sized_view(1000, 700, 0);
    v.view_right = 400;
    const flat_projection flat(v);
    EXPECT_TRUE(flat.cell_visible(0, 2, 4, 256));
    EXPECT_FALSE(flat.cell_visible(3, 2, 4, 256));
    v.globe_mode = 1;
    const globe_projection globe(v);
    EXPECT_TRUE(globe.cell_visible(3, 2, 4, 256));
}

} // namespace
} // namespace hop
