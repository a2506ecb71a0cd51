// The map repaint, checked through the calls it makes on a recording surface.
#include "render/map_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/recording_surface.h"
#include "render/city_render.h"
#include "render_fixture.h"

namespace hop {
namespace {

using test::level_builder;
using test::make_view;
using test::set_window;

// Gathers the pen colour of every recorded line into a set, so a test can tell which layers drew
// whatever the number of segments each one gave.
std::set<colour_t> line_colours(const recording_surface& s) {
    std::set<colour_t> out;
    for (const recorded_line& l : s.lines()) out.insert(l.pen.colour);
    return out;
}

// Each row draws a whole frame and checks it three ways: the set of line colours for the features,
// the list of texts for the cities and the hop, and the ellipses without an outline for the disc.
TEST(DrawMap, FeatureSwitchesDecideWhichLayersAreDrawn) {
    struct row {
        bool globe, coast, rivers, boundaries, cities;
    };
    const std::vector<row> rows = {
        {false, true, true, true, false}, {false, false, false, false, false}, {false, false, true, false, true},
        {true, true, true, true, true},   {true, false, false, false, false},  {true, true, false, true, false},
    };
    // The views only hold what first() returns, so this list is declared outside the loop and
    // outlives each of them. The city at 54 E and the features between 10 and 32 E all lie on the
    // near side of the unturned globe, so the same expectations serve both projections.
    test::city_list cities;
    cities.add("Abu_Dhabi", 54.37, 24.47);
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "globe " << r.globe << " coast " << r.coast << " rivers " << r.rivers
                                        << " boundaries " << r.boundaries << " cities " << r.cities);
        auto v = make_view(831, 572, r.globe);
        v->maps.coastline_levels[0] = level_builder(4).add_degrees({{10, 50}, {12, 52}}).build();
        v->maps.river_levels[0] = level_builder(4).add_degrees({{20, 50}, {22, 52}}).build();
        v->maps.boundary_levels[0] = level_builder(4).add_degrees({{30, 50}, {32, 52}}).build();
        v->maps.city_lists[0] = cities.first();
        v->options.show_coastlines = r.coast;
        v->options.show_rivers = r.rivers;
        v->options.show_boundaries = r.boundaries;
        v->options.show_cities = r.cities;
        // One hop gives a name but no route segment. That keeps the route's colour out of the line
        // colours compared below.
        auto trace = test::make_trace({{{"hop", 0, 0}}});
        v->trace = trace.get();

        recording_surface s(831, 572);
        draw_map(v->maps, *v, v->canvas, v->trace, s);

        ASSERT_FALSE(s.calls().empty());
        // The background fill has to come before everything else and cover the whole canvas; made
        // later, it would wipe out layers already drawn.
        const recorded_call& first = s.calls().front();
        EXPECT_EQ(first.op, draw_op::fill_rect);
        EXPECT_EQ(std::vector<int>({first.a, first.b, first.c, first.d}), std::vector<int>({0, 0, 831, 572}));
        EXPECT_EQ(first.colour, 0u);

        std::set<colour_t> want;
        if (r.coast) want.insert(rgb(255, 255, 255));
        if (r.rivers) want.insert(rgb(0, 0, 255));
        if (r.boundaries) want.insert(rgb(0, 255, 255));
        // The sets must be equal, so the test fails both when a layer that is on draws nothing and
        // when a layer that is off still draws.
        EXPECT_EQ(line_colours(s), want);
        for (const recorded_line& l : s.lines()) {
            if (l.pen.colour == rgb(0, 255, 255)) {
                EXPECT_EQ(l.pen.style, pen_style::dash);
            }
        }

        // The texts are compared in the order they were drawn. A trace drawn before the cities
        // would fail here even with both names present.
        std::vector<std::string> texts;
        for (const recorded_text& t : s.texts()) texts.push_back(t.text);
        std::vector<std::string> want_texts;
        if (r.cities) want_texts.push_back("Abu_Dhabi");
        want_texts.push_back("hop"); // the trace comes last, over everything else
        EXPECT_EQ(texts, want_texts);

        // Only the rings of the disc are drawn without an outline. City and hop markers have a
        // pen, so they don't count, and a flat map must give zero.
        const auto shapes = s.ellipses();
        const auto disc = std::count_if(shapes.begin(), shapes.end(),
                                        [](const recorded_shape& e) { return e.pen.style == pen_style::none; });
        EXPECT_EQ(disc > 0, r.globe);
    }
}

// The projection is chosen once a frame: a globe_mode other than 1 (a settings value of 2, say)
// draws the map, the disc, the cities and the trace all as the globe, never a flat map with
// hops placed on a globe.
TEST(DrawMap, EveryLayerOfAFrameUsesTheSameProjection) {
    test::city_list cities;
    cities.add("Abu_Dhabi", 54.37, 24.47);
    auto trace = test::make_trace({{{"near", 0, 0}}, {{"farther", 30, 20}}});
    // Draws one frame with the given globe_mode and returns the recording.
    auto frame = [&](std::int32_t mode) {
        auto v = make_view(600, 600, false);
        // The view is built flat and then only the mode is changed, so the two frames differ in
        // nothing but that number.
        test::change(*v, [mode](view_t& w) { w.globe_mode = mode; });
        v->maps.coastline_levels[0] = level_builder(4).add_degrees({{10, 50}, {12, 52}}).build();
        v->maps.city_lists[0] = cities.first();
        v->options.show_cities = 1;
        v->trace = trace.get();
        recording_surface s(600, 600);
        draw_map(v->maps, *v, v->canvas, v->trace, s);
        return s;
    };
    const recording_surface globe = frame(1), other = frame(2);
    EXPECT_EQ(other.lines(), globe.lines());
    auto boxes = [](const recording_surface& s) {
        std::vector<std::vector<int>> out;
        for (const recorded_shape& e : s.ellipses()) out.push_back({e.left, e.top, e.right, e.bottom});
        return out;
    };
    // This guards the comparison below: two frames that both lacked the disc would have equal
    // boxes too.
    ASSERT_GT(boxes(globe).size(), 10u); // the disc's rings and the markers
    EXPECT_EQ(boxes(other), boxes(globe));
    auto anchors = [](const recording_surface& s) {
        std::vector<std::vector<int>> out;
        for (const recorded_text& t : s.texts()) out.push_back({t.x, t.y});
        return out;
    };
    ASSERT_EQ(anchors(globe).size(), 3u); // the city and both hops
    EXPECT_EQ(anchors(other), anchors(globe));
}

// One polyline a level, all near 10 E 50 N: Low has one segment, Medium two, High three.
void load_three_levels(test::render_state& v) {
    // The polylines differ in their number of segments so that the count of drawn lines tells
    // which level was used: 1, 2 or 3.
    v.maps.coastline_levels[0] = level_builder(4).add_degrees({{10, 50}, {10.5, 50.5}}).build();
    v.maps.coastline_levels[1] = level_builder(32).add_degrees({{10, 50}, {10.1, 50.1}, {10.2, 50.2}}).build();
    v.maps.coastline_levels[2] =
        level_builder(256).add_degrees({{10, 50}, {10.1, 50.1}, {10.2, 50.2}, {10.3, 50.3}}).build();
}

// The number of lines shows the feature level and the one text shows the city list, so both
// choices are checked from a single frame.
TEST(DrawMap, LevelAndCityListFollowTheZoomOnTheFlatMapAndStayLowOnTheGlobe) {
    struct row {
        const char* name;
        bool globe;
        int left, top, right, bottom;
        int segments;
        const char* city;
    };
    // The zooms in the names are ratios of areas. The whole world is 831 * 572 = 475332; a window
    // of 208 by 143 gives 475332 / 29744, just under 16, and one of 74 by 51 gives 475332 / 3774,
    // just under 126. Each window contains 10 E 50 N and 10 E 51 N, at about x 439 and y 127 and
    // 124, so nothing is missing merely because it is out of view.
    const std::vector<row> rows = {
        {"whole world", false, 0, 0, 831, 572, 1, "low"},
        {"zoom 15", false, 380, 60, 588, 203, 2, "medium"},
        {"zoom 125 over Europe", false, 400, 100, 474, 151, 3, "medium"}, // High shows the Medium list
        {"globe at zoom 125", true, 400, 100, 474, 151, 1, "low"},
    };
    // The three cities share one place, so the window can't favour one of them; only the choice of
    // list decides which name appears.
    test::city_list low, medium, high;
    low.add("low", 10, 51);
    medium.add("medium", 10, 51);
    high.add("high", 10, 51);
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        auto v = make_view(831, 572, false);
        load_three_levels(*v);
        v->options.show_cities = 1;
        v->maps.city_lists = {low.first(), medium.first(), high.first()};
        set_window(*v, r.left, r.top, r.right, r.bottom);
        if (r.globe) {
            // The globe keeps whatever zoom and level the flat map last had.
            test::change(*v, [](view_t& w) {
                w.globe_mode = 1;
                // Level 2 picks the three-segment polyline on the flat map. The row expects one
                // segment and the low city, so the globe must ignore this value.
                w.detail_level = 2;
                w.view_left = 0;
                w.view_top = 0;
                w.view_right = 831;
                w.view_bottom = 572;
            });
        }
        recording_surface s(831, 572);
        draw_map(v->maps, *v, v->canvas, v->trace, s);
        EXPECT_EQ(s.lines().size(), static_cast<std::size_t>(r.segments));
        ASSERT_EQ(s.texts().size(), 1u);
        EXPECT_EQ(s.texts()[0].text, r.city);
    }
}

// The function tests the two end points and does no clipping. A segment from -20000 to 20000
// crosses the canvas but has both ends outside, so it gives 0, while one that ends exactly on 831
// or 572 gives 1.
TEST(InsideCanvas, BordersCountAsInside) {
    struct row {
        int x1, y1, x2, y2, inside;
    };
    const std::vector<row> rows = {
        {0, 0, 831, 572, 1}, {831, 0, 0, 572, 1}, {5, 5, 10, 10, 1}, {-1, 0, 5, 5, 0},
        {5, 5, 832, 5, 0},   {5, 573, 5, 5, 0},   {5, 5, 5, -1, 0},  {-20000, 5, 20000, 5, 0},
    };
    auto v = make_view(831, 572, false);
    for (const row& r : rows)
        EXPECT_EQ(inside_canvas(r.x1, r.y1, r.x2, r.y2, v->view.snapshot()), r.inside)
            << r.x1 << "," << r.y1 << " " << r.x2 << "," << r.y2;
}

TEST(DrawFeatureLevel, PointsOnTheCanvasBorderAreDrawnAndPointsOffItAreNot) {
    auto v = make_view(831, 572, false);
    // Cell (0, 0): the west edge (x = 0) and the south edge (y = H) of the world.
    const map_level level = level_builder(4).add(0, 0, {{0, 10}, {0, 0}, {40, 0}}).build();
    recording_surface s(831, 572);
    draw_feature_level(level, 0, 4, test::proj(*v), s);
    // Four cells of 256 units make 1024 units each way, and north counts upwards while y counts
    // down. North 10 gives (1024 - 10) * 572 / 1024 = 566, north 0 gives 572, and east 40 gives 40
    // * 831 / 1024 = 32. The first segment runs along the west border and the second along the
    // south border.
    const std::vector<recorded_line> want = {{0, 566, 0, 572, {}, raster_mode::copy},
                                             {0, 572, 32, 572, {}, raster_mode::copy}};
    ASSERT_EQ(s.lines().size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        const recorded_line l = s.lines()[k];
        // Only the coordinates are compared; the pen and mode in the wanted lines are just
        // fillers.
        EXPECT_EQ(std::vector<int>({l.x1, l.y1, l.x2, l.y2}),
                  std::vector<int>({want[k].x1, want[k].y1, want[k].x2, want[k].y2}));
    }

    // Zoomed in on the north-west: the same points lie below the canvas and nothing is drawn.
    set_window(*v, 0, 0, 415, 286);
    // Without this the two lines of the first drawing would still be in the recording.
    s.clear_calls();
    draw_feature_level(level, 0, 4, test::proj(*v), s);
    EXPECT_TRUE(s.lines().empty());
}

// A level whose blocks do not fit together draws what lies inside them and reads nothing
// outside (the sanitizer build would stop on a stray read).
TEST(DrawFeatureLevel, IndexesOutsideTheLevelsBlocksAreSkipped) {
    // One way to damage a level, and how many of its two segments should still be drawn.
    struct row {
        const char* what;
        void (*spoil)(map_level&);
        std::size_t lines;
    };
    // Each start is also the end of the entry before it. A bad end in cell_starts[1] drops the
    // whole of cell (0, 0), and cell (3, 3) still draws. point_starts[1] ends the first polyline
    // and begins the second, so a 9 there loses both. The four points take eight entries, so
    // cutting them to six costs only the second polyline. A cell_starts that is one short makes
    // the whole level draw nothing, even though cell (0, 0) itself is intact.
    const row rows[] = {
        {"intact", [](map_level&) {}, 2},
        {"a cell claims polylines past the last", [](map_level& l) { l.cell_starts[1] = 5; }, 1},
        {"a polyline ends past the points", [](map_level& l) { l.point_starts[1] = 9; }, 0},
        {"points cut short", [](map_level& l) { l.point_store.resize(6); }, 1},
        {"a cell missing", [](map_level& l) { l.cell_starts.pop_back(); }, 0},
        {"nothing loaded", [](map_level& l) { l = map_level{}; }, 0},
    };
    auto v = make_view(831, 572, false);
    for (const row& r : rows) {
        // Cells (0, 0) and (3, 3), one two-point polyline each.
        map_level level = level_builder(4).add(0, 0, {{0, 10}, {10, 10}}).add(3, 3, {{0, 10}, {10, 10}}).build();
        r.spoil(level);
        recording_surface s(831, 572);
        draw_feature_level(level, 0, 4, test::proj(*v), s);
        EXPECT_EQ(s.lines().size(), r.lines) << r.what;
    }
}

TEST(CellInView, CellsMeetTheWindowWithBordersIncluded) {
    // Low level: a cell is 207.75 by 143 world units; column 1 spans x 207.75..415.5, row 3
    // (the northmost) spans y 0..143.
    struct row {
        const char* name;
        int left, top, right, bottom, wraps;
        int i, j, in;
    };
    // The edges fall between whole pixels or right on them. Column 1 begins at 207.75, so a window
    // ending at 207 misses it and one ending at 208 meets it. Row 3 ends at exactly 143, so a
    // window from 143 meets it and one from 144 does not. The wrapping window covers 700 to 831
    // and 0 to 100, which reaches columns 3 and 0 but not column 1, from 207.75 to 415.5.
    const std::vector<row> rows = {
        {"whole world", 0, 0, 831, 572, 0, 3, 0, 1},
        {"window west of the cell", 0, 0, 207, 572, 0, 1, 3, 0},
        {"window touching the cell's west edge", 0, 0, 208, 572, 0, 1, 3, 1},
        {"window touching the cell's south edge", 0, 143, 831, 572, 0, 1, 3, 1},
        {"window south of the cell", 0, 144, 831, 572, 0, 1, 3, 0},
        {"wrapping window, east part", 700, 0, 100, 572, 1, 3, 2, 1},
        {"wrapping window, west part", 700, 0, 100, 572, 1, 0, 2, 1},
        {"wrapping window misses the middle", 700, 0, 100, 572, 1, 1, 2, 0},
    };
    auto v = make_view(831, 572, false);
    for (const row& r : rows) {
        // The fields are set directly because a wrapping window has its left edge greater than its
        // right, which means something only with wraps set to 1.
        test::change(*v, [&r](view_t& w) {
            w.view_left = r.left;
            w.view_top = r.top;
            w.view_right = r.right;
            w.view_bottom = r.bottom;
            w.wraps = r.wraps;
        });
        EXPECT_EQ(cell_in_view(r.i, r.j, 4, 256, v->view.snapshot()), r.in) << r.name;
    }
}

// A segment is cut only when its ends are more than 100 apart and both lie in the window. The
// function draws the first piece itself and moves the start to the opposite edge, leaving the
// second piece to its caller.
TEST(SplitAtSeam, AWideSegmentThatPassesTheWindowTestIsCutAtTheCanvasEdges) {
    struct row {
        const char* name;
        int left, right, wraps;
        int start_x, end_x;
        bool split;
        int piece_end_x, new_start_x;
    };
    // In the first row the start at 5 is nearer the left edge, so the piece drawn goes from 5 to 0
    // and the start becomes 831, from where the caller goes on to 820. A distance of exactly 100
    // is not cut. The wrapping window covers 600 to 831 and 0 to 200, so 100 and 700 are both
    // inside it and 400 is in the gap.
    const std::vector<row> rows = {
        {"eastward across the whole world", 0, 831, 0, 5, 820, true, 0, 831},
        {"westward across the whole world", 0, 831, 0, 820, 5, true, 831, 0},
        {"exactly 100 apart", 0, 831, 0, 5, 105, false, 0, 0},
        {"one end outside an unwrapped window", 400, 600, 0, 10, 500, false, 0, 0},
        {"wrapping window, one end in each part", 600, 200, 1, 100, 700, true, 0, 831},
        {"wrapping window, one end in the gap", 600, 200, 1, 100, 400, false, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        auto v = make_view(831, 572, false);
        test::change(*v, [&r](view_t& w) {
            w.view_left = r.left;
            w.view_right = r.right;
            w.wraps = r.wraps;
        });
        recording_surface s(831, 572);
        // The start is passed by reference and changed by a split, so each row needs its own copy.
        std::int32_t start_x = r.start_x;
        split_at_seam(start_x, 100, r.end_x, 110, v->view.snapshot(), s);
        if (!r.split) {
            // With no split the start must stay as it was, since the caller draws the whole
            // segment from it.
            EXPECT_EQ(start_x, r.start_x);
            EXPECT_TRUE(s.lines().empty());
            continue;
        }
        ASSERT_EQ(s.lines().size(), 1u);
        const recorded_line l = s.lines()[0];
        // The piece ends at the edge at the full height of the end point, 110, and not at a height
        // worked out for the crossing.
        EXPECT_EQ(std::vector<int>({l.x1, l.y1, l.x2, l.y2}), std::vector<int>({r.start_x, 100, r.piece_end_x, 110}));
        EXPECT_EQ(start_x, r.new_start_x);
    }
}

TEST(DrawFeatureLevel, ASegmentAcrossTheSeamOfATurnedMapIsDrawnAsTwoPieces) {
    auto v = make_view(831, 572, false);
    test::change(*v,
                 [](view_t& w) { rotate_view(w, 431); }); // the window now runs from 400 east to 400, across the seam
    // If the window did not wrap, the segment would not meet the seam and the test would show
    // nothing.
    ASSERT_EQ(v->view.snapshot().wraps, 1);
    // World x 395 and 405 on either side of the window's west edge.
    const map_level level = level_builder(4).add(1, 2, {{230, 100}, {243, 110}}).build();
    recording_surface s(831, 572);
    draw_feature_level(level, 0, 4, test::proj(*v), s);
    const auto lines = s.lines();
    // East 230 and 243 of column 1 are world x 394.4 and 405.0. Turned by 431 and wrapped at 831
    // they become 825 and 5, which are 820 apart and so are cut: one piece from 825 to 831, the
    // other from 0 to 5.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_GT(lines[0].x1, 800);
    EXPECT_EQ(lines[0].x2, 831);
    EXPECT_EQ(lines[1].x1, 0);
    EXPECT_LT(lines[1].x2, 20);
    EXPECT_EQ(lines[0].y1, lines[1].y1); // the second piece starts at the start point's height
    EXPECT_EQ(lines[0].y2, lines[1].y2);
}

// Hidden points are passed over and the last visible one is kept, so the next visible point is
// joined straight to it.
TEST(DrawFeatureLevel, TheGlobeJoinsVisiblePointsAcrossAHiddenStretch) {
    auto v = make_view(600, 600, true);
    test::change(*v, [](view_t& w) { rotate_view(w, 100); }); // cell column 2 now straddles the east limb
    // Visible, hidden, hidden, visible along one polyline of cell (2, 2).
    const std::vector<std::pair<int, int>> points = {{20, 100}, {200, 100}, {250, 120}, {60, 120}};
    // Turned by 100, the points have world x of about 532, 678, 718 and 564. The near side ends a
    // quarter of the world east of the centre, at 415.5 + 207.75 = 623.25, so only the first and
    // the last are visible.
    const map_level level = level_builder(4).add(2, 2, points).build();
    recording_surface s(600, 600);
    draw_feature_level(level, 0, 4, test::proj(*v), s);

    // Works out where a point of cell (2, 2) should land by going through the steps one at a time:
    // cell units to world units, the turn, then the globe.
    auto on_globe = [&](std::pair<int, int> p) {
        const double u = 831.0 / 1024, w = 572.0 / 1024;
        double x = (p.first + 2 * 256) * u, y = (256 * 2 - p.second) * w;
        const view_t view = v->view.snapshot();
        // The turn has to come before the projection, which replaces the world position with the
        // one on the canvas.
        wrap_x_real(x, view.lon_offset, view);
        y += view.lat_offset;
        // This also confirms that the points picked as visible really are on the near side.
        EXPECT_EQ(world_to_globe(x, y, view), 1);
        return std::vector<int>({round_half(x), round_half(y)});
    };
    ASSERT_EQ(s.lines().size(), 1u);
    const recorded_line l = s.lines()[0];
    EXPECT_EQ(std::vector<int>({l.x1, l.y1}), on_globe(points[0]));
    EXPECT_EQ(std::vector<int>({l.x2, l.y2}), on_globe(points[3]));

    // The same cell seen from the other side of the world draws nothing.
    test::change(*v, [](view_t& w) { rotate_view(w, 315); });
    s.clear_calls();
    // With all four points hidden there is no visible point to start from, so not even a joining
    // line may appear.
    draw_feature_level(level, 0, 4, test::proj(*v), s);
    EXPECT_TRUE(s.lines().empty());
}

// The disc is built from filled circles, the widest first, each smaller one painted over the last.
// Drawn in the other order, the rim's circle would cover all the rest.
TEST(DrawGlobeDisc, RingsEveryFivePixelsFromADarkRim) {
    struct row {
        int client, radius;
        std::size_t rings;
    };
    // The rings have radii R, R - 5, R - 10 and so on while these stay above zero, which is R / 5
    // rounded up. A radius of 10 gives rings of 10 and 5, and 11 gives 11, 6 and 1.
    const std::vector<row> rows = {{15, 5, 1}, {18, 6, 2}, {30, 10, 2}, {33, 11, 3}, {600, 200, 40}};
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "R " << r.radius);
        auto v = make_view(r.client, r.client, true);
        ASSERT_EQ(v->view.snapshot().globe_radius, r.radius);
        recording_surface s(r.client, r.client);
        // A colour that the shading doesn't use, so that a brush left behind by the drawing can't
        // be taken for the caller's.
        const brush_t before{false, rgb(1, 2, 3)};
        s.select_brush(before);
        const int c = r.client / 2;
        draw_globe_disc(v->view.snapshot(), c, c, s);
        const auto rings = s.ellipses();
        ASSERT_EQ(rings.size(), r.rings);
        EXPECT_EQ(std::vector<int>({rings[0].left, rings[0].top, rings[0].right, rings[0].bottom}),
                  std::vector<int>({c - r.radius, c - r.radius, c + r.radius, c + r.radius}));
        EXPECT_EQ(rings[0].brush.colour, rgb(0, 30, 30));
        for (const recorded_shape& ring : rings) EXPECT_EQ(ring.pen.style, pen_style::none);
        for (std::size_t k = 1; k < rings.size(); ++k) {
            // Only the left edges are compared; a step of 5 here means the radius shrinks by 5.
            EXPECT_EQ(rings[k].left, rings[k - 1].left + 5);
            EXPECT_GE(blue_of(rings[k].brush.colour), blue_of(rings[k - 1].brush.colour));
        }
        EXPECT_EQ(s.calls().back().brush, before); // the caller's brush is put back
    }
}

TEST(DrawGlobeDisc, TheCentreReachesAboutSeventyFiveGreenAndOneHundredTwentyBlue) {
    auto v = make_view(600, 600, true);
    recording_surface s(600, 600);
    draw_globe_disc(v->view.snapshot(), 300, 300, s);
    // The last of the 40 rings has a radius of 200 - 39 * 5 = 5, so its colour is close to that of
    // the exact centre but need not equal it. The tolerances below allow for that.
    const colour_t inner = s.ellipses().back().brush.colour;
    EXPECT_EQ(red_of(inner), 0u);
    EXPECT_NEAR(static_cast<int>(green_of(inner)), 75, 2);
    EXPECT_NEAR(static_cast<int>(blue_of(inner)), 120, 3);
}

// Runs the same two cities through both projections, since a city on the far side must lose its
// marker as well as its name.
TEST(DrawCities, GreenMarkersWithNamesAsWrittenAndNoneBehindTheGlobe) {
    test::city_list cities;
    cities.add("Abu_Dhabi", 54.37, 24.47);
    cities.add("Honolulu", -157.86, 21.31);
    for (bool globe : {false, true}) {
        SCOPED_TRACE(globe ? "globe" : "flat");
        auto v = make_view(831, 572, globe);
        recording_surface s(831, 572);
        // draw_cities is called here without draw_map, so the test selects the city pen and brush
        // itself beforehand.
        s.select_pen(v->canvas.city_pen);
        s.select_brush(v->canvas.city_brush);
        draw_cities(cities.first(), test::proj(*v), s);
        const auto texts = s.texts();
        ASSERT_EQ(texts.size(), globe ? 1u : 2u); // Honolulu lies on the far side of the unturned globe
        EXPECT_EQ(texts[0].text, "Abu_Dhabi");
        EXPECT_EQ(texts[0].colour, rgb(0, 255, 0));
        EXPECT_EQ(texts[0].font.escapement, 0);
        EXPECT_EQ(texts[0].align, text_align::left_top);
        const auto markers = s.ellipses();
        // As many markers as names: a hidden city must not leave a marker without its text.
        ASSERT_EQ(markers.size(), texts.size());
        EXPECT_EQ(markers[0].brush.colour, rgb(0, 255, 0));
        EXPECT_EQ(markers[0].right - markers[0].left, 4);
    }
}

} // namespace
} // namespace hop
