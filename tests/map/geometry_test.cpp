#include "map/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "view_fixture.h"

namespace hop {
namespace {

// The world measures 831 x 572 units, and the expected numbers below are worked out from these two
// values. W is odd, so the middle meridian lies at 415.5, between two pixels, and shows how halves
// are rounded.
constexpr std::int32_t W = 831;
constexpr std::int32_t H = 572;

struct recording_notices : zoom_notices {
    std::vector<std::string> errors;
    int zoom_errors = 0;
    // The text is copied into a string, because a string_view does not keep its characters alive
    // until the test looks at them.
    void show_error(std::string_view text) override { errors.emplace_back(text); }
    void show_zoom_error() override { ++zoom_errors; }
};

// The view as a size event leaves it: whole world, no turn, level limit as given.
void size_view(view_t& v, std::int32_t client_w, std::int32_t client_h, std::int32_t limit_level = 3) {
    // The whole view is assigned, so whatever an earlier step left in v is gone.
    v = test::sized_view(client_w, client_h, 0, limit_level);
}

using test::set_window;

TEST(RoundHalf, AddsHalfAndTruncatesTowardZero) {
    const struct {
        double in;
        std::int32_t out;
    } cases[] = {
        {415.5, 416}, {415.49, 415}, {0.0, 0}, {-0.4, 0}, {-0.6, 0}, {-1.6, -1}, {1e300, 2147483647}, {NAN, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(round_half(c.in), c.out) << c.in;
}

TEST(FlatMap, PositionToCanvas) {
    view_t v;
    size_view(v, 1000, 700);
    struct row {
        const char* what;
        std::int32_t l, t, r, b, wraps;
        std::int32_t px, py;
        std::int32_t x, y;
    };
    const row rows[] = {
        {"centre of the world", 0, 0, W, H, 0, 32768, 32768, 416, 286},
        {"north-west corner", 0, 0, W, H, 0, 0, 0, 0, 0},
        {"south-east corner", 0, 0, W, H, 0, 65536, 65536, W, H},
        // window 200..304 x 100..171: sx = 831/104, sy = 572/71; world (415.5, 286) -> (1721.93, 1498.48)
        {"zoomed window", 200, 100, 304, 171, 0, 32768, 32768, 1722, 1498},
        // wrapping window 800..73: world x 10 lies 41 units right of view_left; sx = 831/104
        {"east of the seam", 800, 0, 73, H, 1, 789, 0, 328, 0},
        // world x 824.2 lies 24.2 units right of view_left
        {"west of the seam", 800, 0, 73, H, 1, 65000, 0, 193, 0},
    };
    for (const auto& c : rows) {
        set_window(v, c.l, c.t, c.r, c.b, c.wraps);
        std::int32_t x = c.px, y = c.py;
        position_to_canvas(x, y, v);
        EXPECT_EQ(x, c.x) << c.what;
        EXPECT_EQ(y, c.y) << c.what;
    }
}

TEST(FlatMap, WorldToCanvasBeforeRounding) {
    view_t v;
    size_view(v, 1000, 700);
    double x = 32768.0 * W / 65536.0, y = 32768.0 * H / 65536.0;
    EXPECT_DOUBLE_EQ(x, 415.5);
    // With the whole world in the window the scale is 1, so the centre must come back unchanged,
    // still with its half.
    world_to_canvas(x, y, v);
    EXPECT_DOUBLE_EQ(x, 415.5);
    EXPECT_DOUBLE_EQ(y, 286.0);
}

TEST(FlatMap, CanvasToWorldRoundTrips) {
    view_t v;
    size_view(v, 1000, 700);
    struct row {
        const char* what;
        std::int32_t l, t, r, b, wraps;
    };
    // At zoom 1 a pixel maps to one world unit, so pixel -> world -> pixel is exact,
    // also across the seam of a turned window.
    const row exact[] = {{"whole world", 0, 0, W, H, 0}, {"turned by 100", 731, 0, 731, H, 1}};
    for (const auto& c : exact) {
        set_window(v, c.l, c.t, c.r, c.b, c.wraps);
        for (std::int32_t px = 0; px <= W; px += 7) {
            for (std::int32_t py = 0; py <= H; py += 11) {
                std::int32_t x = px, y = py;
                canvas_to_world(x, y, v);
                ASSERT_GE(x, 0) << c.what;
                ASSERT_LE(x, W) << c.what;
                double cx = x, cy = y;
                world_to_canvas(cx, cy, v);
                ASSERT_EQ(round_half(cx), px) << c.what << " " << px << "," << py;
                ASSERT_EQ(round_half(cy), py) << c.what << " " << px << "," << py;
            }
        }
    }
    // Zoomed in, whole world units come back exactly: world -> pixel -> world.
    const row zoomed[] = {{"zoomed", 200, 100, 304, 171, 0}, {"zoomed over the seam", 800, 100, 73, 171, 1}};
    for (const auto& c : zoomed) {
        set_window(v, c.l, c.t, c.r, c.b, c.wraps);
        for (std::int32_t k = 0; k <= 104; ++k) {
            std::int32_t wx = c.l + k;
            if (wx >= W) wx -= W; // W and 0 are the same meridian; the seam gives 0
            const std::int32_t wy = c.t + (k * 71) / 104;
            double cx = wx, cy = wy;
            world_to_canvas(cx, cy, v);
            std::int32_t x = round_half(cx), y = round_half(cy);
            canvas_to_world(x, y, v);
            ASSERT_EQ(x, wx) << c.what << " k=" << k;
            ASSERT_EQ(y, wy) << c.what << " k=" << k;
        }
    }
}

TEST(Degrees, FromWorldUnits) {
    view_t v;
    size_view(v, 1000, 700);
    struct row {
        double x, y;
        double lon;
        char ew;
        double lat;
        char ns;
    };
    const row rows[] = {
        {0, 0, 180, 'W', 90, 'N'},
        {415.5, 286, 0, 'E', 0, 'N'},
        {W, H, 180, 'E', 90, 'S'},
        {207.75, 429, 90, 'W', 45, 'S'},
    };
    for (const auto& c : rows) {
        const degrees_t d = world_to_degrees(c.x, c.y, v);
        EXPECT_NEAR(d.longitude, c.lon, 1e-9) << c.x;
        EXPECT_EQ(d.east_west, c.ew) << c.x;
        EXPECT_NEAR(d.latitude, c.lat, 1e-9) << c.y;
        EXPECT_EQ(d.north_south, c.ns) << c.y;
    }
}

TEST(Wrap, OneCorrectionAndWKept) {
    view_t v;
    size_view(v, 1000, 700);
    const struct {
        std::int32_t x, delta, out;
    } cases[] = {
        {W, 0, W},
        {W - 1, 1, W},
        {W, 1, 1},
        {0, -1, W - 1},
        {5, -10, W - 5},
        {0, 0, 0},
        {10, 2000, 10 + 2000 - W},
        {0, -2000, W - 2000},
    };
    for (const auto& c : cases) {
        std::int32_t x = c.x;
        wrap_x(x, c.delta, v);
        EXPECT_EQ(x, c.out) << c.x << " + " << c.delta;
    }
    const struct {
        double x;
        std::int32_t delta;
        double out;
    } real_cases[] = {
        {W, 0, W}, {W + 0.25, 0, 0.25}, {-0.5, 0, W - 0.5}, {10.5, 2000, 10.5 + 2000 - W}, {0.5, -1, W - 0.5},
    };
    for (const auto& c : real_cases) {
        double x = c.x;
        wrap_x_real(x, c.delta, v);
        EXPECT_DOUBLE_EQ(x, c.out) << c.x << " + " << c.delta;
    }
}

TEST(Turning, RotateByOneAndBack) {
    view_t v;
    size_view(v, 1000, 700);
    // A positive turn moves the window west: left 0 - 1 becomes 830 and right 831 - 1 is 830, so
    // the view now crosses the seam.
    rotate_view(v, 1);
    EXPECT_EQ(v.view_left, W - 1);
    EXPECT_EQ(v.view_right, W - 1);
    EXPECT_EQ(v.wraps, 1);
    EXPECT_EQ(v.lon_offset, 1);
    rotate_view(v, W - 1);
    EXPECT_EQ(v.view_left, 0);
    EXPECT_EQ(v.view_right, W);
    EXPECT_EQ(v.wraps, 0);
    // The offset adds up and is not reduced: 1 + 830 stays W after a full turn, although the
    // window is back where it began.
    EXPECT_EQ(v.lon_offset, W);
}

TEST(Turning, WindowEdgesOnTheSeam) {
    view_t v;
    size_view(v, 1000, 700);
    // A window 0..400 turned west by 1: left would be W -> set to 0, no wrap.
    struct row {
        std::int32_t l, r, delta;
        std::int32_t nl, nr, wraps;
    };
    const row rows[] = {
        {0, 400, 1, W - 1, 399, 1},
        {0, 400, -W, 0, 400, 0}, // left lands on W: becomes 0 with right 400
        {431, W, W, 431, W, 0},  // right lands on 0: becomes W
        {100, 300, 50, 50, 250, 0},
    };
    for (const auto& c : rows) {
        set_window(v, c.l, 0, c.r, H);
        v.lon_offset = 0;
        rotate_view(v, c.delta);
        EXPECT_EQ(v.view_left, c.nl) << c.l << " by " << c.delta;
        EXPECT_EQ(v.view_right, c.nr) << c.l << " by " << c.delta;
        EXPECT_EQ(v.wraps, c.wraps) << c.l << " by " << c.delta;
    }
}

TEST(Panning, ShiftMovesWithoutClamping) {
    view_t v;
    size_view(v, 1000, 700);
    shift_view(v, 10);
    shift_view(v, 5);
    // Shifts add up, 10 + 5, and move both horizontal edges by the sum. The top may go negative,
    // and the height stays H.
    EXPECT_EQ(v.lat_offset, 15);
    EXPECT_EQ(v.view_top, -15);
    EXPECT_EQ(v.view_bottom, H - 15);
    EXPECT_EQ(v.view_left, 0);
    EXPECT_EQ(v.view_right, W);
}

TEST(Globe, RadiusFromClientSize) {
    view_t v;
    const struct { std::int32_t w, h, r; } cases[] = {{800, 600, 266}, {900, 500, 166}, {795, 530, 265}, {2, 2, 0}};
    // Just the two client sizes are set, which is what the radius depends on. Fractions are
    // dropped: 800 / 3 gives 266 and 500 / 3 gives 166, and a 2 x 2 client ends with radius 0.
    for (const auto& c : cases) {
        v.client_width = c.w;
        v.client_height = c.h;
        update_globe_radius(v);
        EXPECT_EQ(v.globe_radius, c.r) << c.w << "x" << c.h;
    }
}

TEST(Globe, WorldToGlobeVisibleHalf) {
    view_t v;
    size_view(v, 800, 600);
    struct row {
        double x, y;
        int visible;
        double gx, gy;
    };
    const double r = 266;
    const row rows[] = {
        {415.5, 286, 1, 400, 300},
        {W / 4.0, 286, 0, W / 4.0, 286},
        {3 * W / 4.0, 286, 0, 3 * W / 4.0, 286},
        {0, 0, 0, 0, 0},
        // one radian east on the equator
        {415.5 + W / 6.28, 286, 1, 400 + r * std::sin(1.0), 300},
        // the south pole on the facing meridian lies at the bottom of the disc
        {415.5, H, 1, 400, 300 + r * std::sin(1.57)},
    };
    for (const auto& c : rows) {
        double x = c.x, y = c.y;
        EXPECT_EQ(world_to_globe(x, y, v), c.visible) << c.x << "," << c.y;
        EXPECT_NEAR(x, c.gx, 1e-9) << c.x << "," << c.y;
        EXPECT_NEAR(y, c.gy, 1e-9) << c.x << "," << c.y;
    }
    double x = std::nextafter(W / 4.0, 1000.0), y = 286;
    EXPECT_EQ(world_to_globe(x, y, v), 1);
}

TEST(Globe, GlobeToWorldDiscRimAndLimb) {
    view_t v;
    size_view(v, 800, 600); // centre (400, 300), R 266
    struct row {
        const char* what;
        std::int32_t px, py;
        int on;
        std::int32_t x, y;
    };
    const row rows[] = {
        {"centre", 400, 300, 1, 416, 286},
        {"right rim", 666, 300, 1, 623, 286},
        {"top rim", 400, 34, 1, 416, 0},
        {"right, past the limb", 676, 300, 0, 628, 286},
        {"left, past the limb", 124, 300, 0, 203, 286},
        {"above the pole", 400, 24, 0, 623, -21},
        {"below the pole", 400, 576, 0, 208, 594},
        {"far outside: clamped", 1198, 300, 0, 831, 286},
        // one row a quadrant, 283 pixels out on the diagonals
        {"past the limb, upper left", 200, 100, 0, 202, 117},
        {"past the limb, lower left", 200, 500, 0, 202, 455},
        {"past the limb, lower right", 600, 500, 0, 629, 455},
        {"past the limb, upper right", 600, 100, 0, 629, 117},
    };
    for (const auto& c : rows) {
        std::int32_t x = c.px, y = c.py;
        EXPECT_EQ(globe_to_world(x, y, v), c.on) << c.what;
        EXPECT_EQ(x, c.x) << c.what;
        EXPECT_EQ(y, c.y) << c.what;
    }
}

TEST(Globe, RimPixelWhoseArcsineArgumentRoundsPastOne) {
    view_t v;
    size_view(v, 795, 530); // R 265 = 5 x 53: (159, 212) lies exactly on the rim
    // The case depends on this radius: 159, 212 and 265 are 53 times 3, 4 and 5, so the pixel is
    // on the rim without rounding.
    ASSERT_EQ(v.globe_radius, 265);
    std::int32_t x = 397 + 159, y = 265 - 212;
    // The longitude needs the arcsine of 159 / (R cos lat), which is 1 on paper. A hair more in
    // floating point would make it NaN, so the argument has to be held to 1 for the rim to count
    // as on the disc.
    EXPECT_EQ(globe_to_world(x, y, v), 1);
    EXPECT_EQ(x, 623);
    EXPECT_EQ(y, 117);
}

TEST(Globe, RoundTripsNearTheFacingSide) {
    view_t v;
    size_view(v, 800, 600);
    // world -> globe pixel -> world comes back within a unit where the globe is not foreshortened
    for (std::int32_t wx = 300; wx <= 530; wx += 5) {
        // Both ranges stay within about 0.97 radian of the facing point. Nearer the limb one pixel
        // covers several units and the tolerance of 1 would not hold.
        for (std::int32_t wy = 110; wy <= 460; wy += 5) {
            double gx = wx, gy = wy;
            ASSERT_EQ(world_to_globe(gx, gy, v), 1);
            std::int32_t x = round_half(gx), y = round_half(gy);
            ASSERT_EQ(globe_to_world(x, y, v), 1);
            ASSERT_LE(std::abs(x - wx), 1) << wx << "," << wy;
            ASSERT_LE(std::abs(y - wy), 1) << wx << "," << wy;
        }
    }
    // pixel -> world -> pixel: a world unit spans about two pixels at the centre
    for (std::int32_t px = 250; px <= 550; px += 6) {
        // The corners of this square are 150 x sqrt(2) = 212 pixels from the centre, inside the
        // radius of 266, so each pixel tried is on the disc.
        for (std::int32_t py = 150; py <= 450; py += 6) {
            std::int32_t x = px, y = py;
            ASSERT_EQ(globe_to_world(x, y, v), 1);
            double gx = x, gy = y;
            ASSERT_EQ(world_to_globe(gx, gy, v), 1);
            ASSERT_LE(std::abs(round_half(gx) - px), 2) << px << "," << py;
            ASSERT_LE(std::abs(round_half(gy) - py), 2) << px << "," << py;
        }
    }
}

TEST(Zoom, DetailLevelFollowsZoom) {
    view_t v;
    const struct {
        std::int32_t zoom, level;
    } cases[] = {
        {1, 0}, {4, 0}, {5, 1}, {64, 1}, {65, 2}, {256, 2}, {257, 2}, {64000, 2},
    };
    for (const auto& c : cases) {
        v.zoom = c.zoom;
        choose_detail_level(v);
        EXPECT_EQ(v.detail_level, c.level) << c.zoom;
    }
}

TEST(Zoom, CutBackAtTheLimit) {
    struct row {
        const char* what;
        std::int32_t limit_level;
        std::int32_t l, t, r, b, wraps;
        std::int32_t zoom, nl, nt, nr, nb, nwraps;
        int errors, zoom_errors;
    };
    const row rows[] = {
        {"inside the limit", 3, 200, 100, 304, 171, 0, 64, 200, 100, 304, 171, 0, 0, 0},
        {"at the Medium limit", 1, 200, 100, 304, 171, 0, 64, 200, 100, 304, 171, 0, 0, 0},
        // 831 x 572 = 475332 > 64000: w = round(831 / sqrt(64000)) = 3, height trunc(3 / (W/H)) = 2
        {"all levels: absolute limit", 3, 100, 100, 101, 101, 0, 64000, 100, 100, 103, 102, 0, 1, 0},
        // High missing: limit 64, w = round(103.875) = 104, height trunc(71.58) = 71
        {"High missing", 1, 100, 100, 101, 101, 0, 64, 100, 100, 204, 171, 0, 0, 1},
        {"Medium missing", 0, 100, 100, 110, 107, 0, 4, 100, 100, 516, 386, 0, 0, 1},
        {"cut past the seam", 1, 800, 100, 801, 101, 0, 64, 800, 100, 73, 171, 1, 0, 1},
        // bottom passes H: moved up to keep its height 71, width refitted to trunc(71 x W/H) = 103
        {"cut past the bottom", 1, 100, 560, 101, 561, 0, 64, 100, 501, 203, 572, 0, 0, 1},
        // a thin window across the seam, cut back to one that ends short of it: no wrap left set
        {"narrow wrapped window", 1, 700, 300, 40, 301, 1, 64, 700, 300, 804, 371, 0, 0, 1},
    };
    // Zoom is the product of both scales: 831/104 x 572/71 = 64.4, held as 64, so that window
    // passes a limit of 64. A cut keeps the top-left corner where it can and derives the size from
    // the limit: at limit 4, 831 / 2 = 415.5 gives a width of 416 and a height of 286.
    for (const auto& c : rows) {
        view_t v;
        size_view(v, 1000, 700, c.limit_level);
        set_window(v, c.l, c.t, c.r, c.b, c.wraps);
        recording_notices n;
        // update_zoom changes the view and hands back what happened; telling the user is a
        // separate step that does not touch the view.
        tell_zoom_cut(update_zoom(v), n);
        // After a cut the zoom is the limit itself, not recomputed from the whole-numbered window:
        // the 3 x 2 window would give 475332 / 6 = 79222, yet 64000 is stored.
        EXPECT_EQ(v.zoom, c.zoom) << c.what;
        EXPECT_EQ(v.view_left, c.nl) << c.what;
        EXPECT_EQ(v.view_top, c.nt) << c.what;
        EXPECT_EQ(v.view_right, c.nr) << c.what;
        EXPECT_EQ(v.view_bottom, c.nb) << c.what;
        // The flag has to follow the cut: 800 + 104 = 904 passes W and ends at 73 with wraps set,
        // while 700 + 104 = 804 falls short of the seam and clears it.
        EXPECT_EQ(v.wraps, c.nwraps) << c.what;
        ASSERT_EQ(static_cast<int>(n.errors.size()), c.errors) << c.what;
        if (c.errors > 0) {
            EXPECT_EQ(n.errors[0], "Can't zoom in any further");
        }
        // The two notices stay apart: the absolute limit is told as text, a missing detail level
        // through show_zoom_error.
        EXPECT_EQ(n.zoom_errors, c.zoom_errors) << c.what;
    }
}

TEST(Zoom, ZeroSpanCountsAsWholeAxis) {
    view_t v;
    size_view(v, 1000, 700);
    set_window(v, 100, 0, 100, H); // zero width: sx = W
    recording_notices n;
    tell_zoom_cut(update_zoom(v), n);
    // The empty axis counts as W and the full height as 1, so the product is 831 x 1 and no
    // division by zero takes place. The limit of 64000 is far off, so nothing is cut.
    EXPECT_EQ(v.zoom, 831);
}

TEST(Zoom, ResetViewRestoresTheWholeWorld) {
    view_t v;
    size_view(v, 1000, 700);
    rotate_view(v, 100);
    shift_view(v, 20);
    set_window(v, 10, 20, 30, 40);
    v.zoom = 999;
    recording_notices n;
    tell_zoom_cut(reset_view(v), n);
    EXPECT_EQ(v.view_left, 0);
    EXPECT_EQ(v.view_top, 0);
    EXPECT_EQ(v.view_right, W);
    EXPECT_EQ(v.view_bottom, H);
    EXPECT_EQ(v.lon_offset, 0);
    EXPECT_EQ(v.lat_offset, 0);
    EXPECT_EQ(v.wraps, 0);
    EXPECT_EQ(v.zoom, 1);
    // The client area is larger than the drawing: what it shows is the whole world.
    EXPECT_EQ(v.visible_width, W);
    EXPECT_EQ(v.visible_height, H);
    EXPECT_TRUE(n.errors.empty());
    EXPECT_EQ(n.zoom_errors, 0);
}

TEST(Zoom, VisibleExtentAfterAZoomRectangle) {
    view_t v;
    size_view(v, W, H); // canvas and client the same size
    set_window(v, 200, 100, 304, 171);
    update_visible_extent(v);
    EXPECT_EQ(v.visible_width, 104);
    EXPECT_EQ(v.visible_height, 71);
    set_window(v, 800, 100, 73, 171, 1);
    update_visible_extent(v);
    // Over the seam the width is 831 - 800 + 73 = 104, the same as for the plain window above;
    // right - left would be negative.
    EXPECT_EQ(v.visible_width, 104);
    EXPECT_EQ(v.visible_height, 71);
}

TEST(Corners, FitHeightAndWidth) {
    view_t v;
    size_view(v, 800, 600);
    struct row {
        const char* what;
        bool height;
        point_t p, q, out;
    };
    const row rows[] = {
        {"height down", true, {0, 0}, {100, 5}, {100, 68}},
        {"height up", true, {0, 0}, {100, -5}, {100, -68}},
        {"height, dragged west", true, {0, 0}, {-100, 5}, {-100, 68}},
        {"height, 16-bit readings", true, {0, 0}, {65436, 65531}, {65436, -68}},
        {"height, exact ratio kept", true, {0, 0}, {W, H}, {W, H}},
        {"width", false, {0, 0}, {5, 71}, {103, 71}},
        {"width goes east even upward", false, {0, 0}, {5, -71}, {103, -71}},
        {"width past W", false, {800, 0}, {0, 71}, {72, 71}},
        {"width, exact ratio kept", false, {0, 0}, {W, H}, {W, H}},
    };
    for (const auto& c : rows) {
        point_t q = c.q;
        if (c.height)
            fit_height(c.p, q, v);
        else
            fit_width(c.p, q, v);
        EXPECT_EQ(q, c.out) << c.what;
    }
}

TEST(Corners, ClampIntoTheClientArea) {
    // A client area smaller than the 831 by 572 drawing both ways: the client's edges bound.
    view_t v;
    size_view(v, 800, 560);
    struct row {
        const char* what;
        point_t q, out;
    };
    const point_t p{100, 50};
    const row rows[] = {
        {"inside", {300, 150}, {300, 150}},
        // x stops at the edge; the height follows: trunc(100 / 1.4528) = 68.
        {"west", {-20, 150}, {0, 118}},
        {"west as an unsigned 16-bit pixel", {65516, 150}, {0, 118}},
        {"east", {900, 150}, {800, 531}},
        // y stops at the edge; the width follows to the right: trunc(50 x 1.4528) = 72.
        {"north", {300, -10}, {172, 0}},
        // y stops at 560, x would be 100 + trunc(510 x 1.4528) = 840, past the east edge:
        // it stops there and the height follows it (531).
        {"south, then east", {300, 700}, {800, 531}},
    };
    for (const auto& c : rows) {
        point_t q = c.q;
        clamp_corner(p, q, v);
        EXPECT_EQ(q, c.out) << c.what;
    }
}

// The flat map is drawn from the client area's top-left corner; where the window is larger
// than the drawing (or the drawing is fitted to it) the drawing's edges bound the rectangle,
// and x is never carried round by the world width, as world units are.
TEST(Corners, ClampIntoTheDrawing) {
    struct row {
        const char* what;
        std::int32_t client_w, client_h;
        bool fit;
        std::int32_t globe;
        point_t p, q, out;
    };
    const row rows[] = {
        // Drawing 831 by 572 in a 1163 by 800 window: x stops at 831, height trunc(131 / 1.4528).
        {"east of the drawing", 1163, 800, false, 0, {700, 100}, {845, 150}, {831, 190}},
        // Height first 137 (637), cut to 572; width trunc(72 x 1.4528) = 104.
        {"south of the drawing", 1163, 800, false, 0, {100, 500}, {300, 700}, {204, 572}},
        // Down-left from near the east edge: y cut to 500, the width 14 put right of the
        // anchor gives 834 past the east edge (not 3, west of the anchor); it stops at 831
        // and the height follows: trunc(11 / 1.4528) = 7.
        {"south near the east edge, window shorter", 831, 500, false, 0, {820, 490}, {800, 520}, {831, 497}},
        {"south near the east edge, window larger", 1163, 800, false, 0, {820, 560}, {800, 600}, {831, 567}},
        // Fitted at twice the size (1662 by 1144 in a 1700 by 1144 window).
        {"east of a fitted drawing", 1700, 1144, true, 0, {1600, 100}, {1690, 150}, {1662, 142}},
        // The same at the fitted drawing's edges: y cut to 1144, width 13 puts x at 1663 past
        // 1662 (not 832, which carrying by W would give); x stops, height trunc(12 / 1.4528).
        {"south near the east edge, fitted", 1700, 1144, true, 0, {1650, 1135}, {1630, 1160}, {1662, 1143}},
        // On the globe the client area bounds it, whatever the drawing's size.
        {"globe", 1163, 800, false, 1, {700, 100}, {1200, 150}, {1163, 418}},
    };
    for (const auto& c : rows) {
        view_t v;
        size_view(v, c.client_w, c.client_h);
        size_canvas(v, c.fit);
        v.globe_mode = c.globe;
        point_t q = c.q;
        clamp_corner(c.p, q, v);
        EXPECT_EQ(q, c.out) << c.what;
    }
}

TEST(Corners, ViewFromCorners) {
    struct row {
        const char* what;
        point_t p, q;
        std::int32_t wraps;
        std::int32_t l, t, r, b, nwraps;
    };
    const row rows[] = {
        {"top-left anchor", {10, 20}, {110, 90}, 1, 10, 20, 110, 90, 0},
        {"top-left anchor, over the seam", {800, 20}, {30, 90}, 1, 800, 20, 30, 90, 1},
        {"corner up and left", {110, 90}, {10, 20}, 0, 10, 20, 110, 90, 0},
        {"corner up, east over the seam", {800, 90}, {30, 20}, 1, 800, 20, 30, 90, 1},
        {"corner down and left", {110, 20}, {10, 90}, 0, 10, 20, 110, 90, 0},
        {"corner up and right", {10, 90}, {110, 20}, 1, 10, 20, 110, 90, 0},
    };
    for (const auto& c : rows) {
        view_t v;
        size_view(v, 800, 600);
        v.wraps = c.wraps;
        set_view_from_corners(c.p, c.q, v);
        EXPECT_EQ(v.view_left, c.l) << c.what;
        EXPECT_EQ(v.view_top, c.t) << c.what;
        EXPECT_EQ(v.view_right, c.r) << c.what;
        EXPECT_EQ(v.view_bottom, c.b) << c.what;
        EXPECT_EQ(v.wraps, c.nwraps) << c.what;
    }
}

TEST(Vectors, AngleOfADirection) {
    // pi to the last digit of a double: the quadrant fixing and deg_to_rad must not drift off
    // it (a half turn a few 1e-12 short once made every arc frame a little skewed).
    constexpr double pi = std::numbers::pi;
    const struct {
        double x1, y1, angle;
    } cases[] = {
        {1, 0, 0},          {0, 1, pi / 2},      {-1, 0, pi},        {0, -1, 1.5 * pi},
        {-1, 1, 0.75 * pi}, {-1, -1, 1.25 * pi}, {1, -1, 1.75 * pi}, {0, 0, pi / 2},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(vector_angle(0, 0, c.x1, c.y1), c.angle) << c.x1 << "," << c.y1;
    EXPECT_DOUBLE_EQ(vector_angle(5, 5, 6, 6), pi / 4);
    const struct { double degrees, radians; } turns[] = {{180, pi}, {90, pi / 2}, {-45, -pi / 4}, {360, 2 * pi}};
    for (const auto& t : turns) EXPECT_DOUBLE_EQ(deg_to_rad(t.degrees), t.radians) << t.degrees;
}

TEST(Vectors, QuarterTurnsAboutEachAxis) {
    const double t = std::acos(0.0);
    struct row {
        char axis;
        vec3 in, out;
    };
    const row rows[] = {
        {'z', {1, 0, 0}, {0, 1, 0}},  {'z', {0, 1, 0}, {-1, 0, 0}}, {'y', {1, 0, 0}, {0, 0, 1}},
        {'y', {0, 0, 1}, {-1, 0, 0}}, {'x', {0, 1, 0}, {0, 0, 1}},  {'x', {0, 0, 1}, {0, -1, 0}},
    };
    for (const auto& c : rows) {
        vec3 v = c.in;
        if (c.axis == 'x') rotate_about_x(v, t);
        if (c.axis == 'y') rotate_about_y(v, t);
        if (c.axis == 'z') rotate_about_z(v, t);
        EXPECT_NEAR(v.x, c.out.x, 1e-12) << c.axis;
        EXPECT_NEAR(v.y, c.out.y, 1e-12) << c.axis;
        EXPECT_NEAR(v.z, c.out.z, 1e-12) << c.axis;
    }
}

vec3 globe_point(globe_angles g, double r) {
    // The viewer's axes: z points at the viewer at longitude 0, y to the north pole and x to the
    // east.
    return {r * std::sin(g.lon) * std::cos(g.lat), r * std::sin(g.lat), r * std::cos(g.lon) * std::cos(g.lat)};
}

vec3 back_to_globe(vec3 v, const arc_frame_t& f) {
    // Turns in space do not commute, so the order x, z, y is part of what the frame's three angles
    // mean. Swapping two of these calls would put the arc elsewhere on the globe.
    rotate_about_x(v, f.turn_x);
    rotate_about_z(v, f.turn_z);
    rotate_about_y(v, f.turn_y);
    return v;
}

TEST(Vectors, ArcFrameBringsThePlaneBack) {
    const double r = 200;
    struct row {
        globe_angles a, b;
    };
    const row rows[] = {
        {{0, 0}, {1.57, 0}},
        {{0.3, 0.5}, {-1.0, -0.2}},
        {{-2.5, 1.2}, {2.9, -1.1}},
        {{0.1, -0.7}, {0.12, -0.69}},
    };
    const double tol = 1e-10 * r; // rounding of the three turns there and back
    for (const auto& c : rows) {
        const arc_frame_t f = arc_frame(c.a, c.b, r);
        const vec3 p = globe_point(c.a, r), q = globe_point(c.b, r);
        const double expected = std::acos((p.x * q.x + p.y * q.y + p.z * q.z) / (r * r));
        EXPECT_NEAR(f.angle, expected, 1e-9);
        // the arc's ends, built in the y-z plane, land on A and B
        const vec3 a = back_to_globe({0, r, 0}, f);
        const vec3 b = back_to_globe({0, r * std::cos(f.angle), r * std::sin(f.angle)}, f);
        EXPECT_NEAR(a.x, p.x, tol);
        EXPECT_NEAR(a.y, p.y, tol);
        EXPECT_NEAR(a.z, p.z, tol);
        EXPECT_NEAR(b.x, q.x, tol);
        EXPECT_NEAR(b.y, q.y, tol);
        EXPECT_NEAR(b.z, q.z, tol);
    }
}

TEST(Vectors, ArcFrameOfCoincidentEndsReportsItsCosine) {
    const arc_frame_t f = arc_frame({0.4, 0.2}, {0.4, 0.2}, 100);
    // the ends coincide: the cross product vanishes and the cosine is 1 or NaN, never a
    // plausible angle between distinct points
    EXPECT_TRUE(std::isnan(f.cos_angle) || std::fabs(f.cos_angle - 1.0) < 1e-9) << f.cos_angle;
}

// Airport pairs against their published distances on the ellipsoid (WGS 84): the sphere
// must come within half a percent. Reversing the pair gives the same distance.
TEST(GreatCircle, AirportPairsMatchTheirPublishedDistances) {
    const struct {
        const char* pair;
        double lat1, lon1, lat2, lon2;
        double km;
    } cases[] = {
        {"LHR-JFK", 51.4700, -0.4543, 40.6413, -73.7781, 5555},
        {"SYD-LAX", -33.9461, 151.1772, 33.9416, -118.4085, 12051},
        {"CDG-LHR", 49.0097, 2.5479, 51.4700, -0.4543, 348},
        {"NRT-SIN", 35.7720, 140.3929, 1.3644, 103.9915, 5353},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(great_circle_km(c.lat1, c.lon1, c.lat2, c.lon2), c.km, c.km * 0.005) << c.pair;
        EXPECT_DOUBLE_EQ(great_circle_km(c.lat1, c.lon1, c.lat2, c.lon2),
                         great_circle_km(c.lat2, c.lon2, c.lat1, c.lon1))
            << c.pair;
    }
}

// The sphere's own figures: a quarter meridian, half the equator, antipodes off the axes
// (where the haversine sum reaches 1, in one case 1 + 2^-52), the date line
// crossed, and no distance from a point to itself.
TEST(GreatCircle, SphereFiguresAntipodesAndTheDateLine) {
    const double half = std::numbers::pi * earth_mean_radius_km;
    const struct {
        double lat1, lon1, lat2, lon2;
        double km;
    } cases[] = {
        {0, 0, 90, 0, half / 2},
        {0, 0, 0, 180, half},
        {51.5, -0.12, -51.5, 179.88, half},
        {-33.87, 151.21, 33.87, -28.79, half},
        {-43.5577, -28.3277, 43.5577, 151.6723, half}, // the sum comes to 1 + 2^-52 here
        {90, 0, -90, 0, half},
        {0, 179.5, 0, -179.5, half / 180},
        {48.85, 2.35, 48.85, 2.35, 0},
    };
    for (const auto& c : cases) {
        const double d = great_circle_km(c.lat1, c.lon1, c.lat2, c.lon2);
        EXPECT_FALSE(std::isnan(d)) << c.lat1 << "," << c.lon1;
        EXPECT_NEAR(d, c.km, 1e-6) << c.lat1 << "," << c.lon1 << " to " << c.lat2 << "," << c.lon2;
    }
}

} // namespace
} // namespace hop
