// The zoom rectangle and the scroll bars, driven through their event entry points with a
// recording window. Expected views are worked out by hand from the geometry's arithmetic
// (the comments show the sums), not by calling the geometry.

#include "commands/zoom_scroll.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace hop {
namespace {

using ::testing::ElementsAre;

// Records what the window was asked to do, one line a call. The scroll bars and the view
// history are small models of their own: the bars keep a position and a page, the history a
// stack of views of the shared view. The window is its own menu.
class recording_window : public zoom_scroll_window, public menu_state {
public:
    explicit recording_window(shared_view& view) : view_(view) {}

    void draw_rubber_band(int l, int t, int r, int b) override {
        log("band " + std::to_string(l) + " " + std::to_string(t) + " " + std::to_string(r) + " " + std::to_string(b));
    }
    void redraw_map() override { log("redraw"); }
    void update_scroll_bars() override { log("scroll bars"); }
    void show_mouse_position(int x, int y) override { log("position " + std::to_string(x) + " " + std::to_string(y)); }
    void overview_mark_cursor(int x, int y) override { log("overview " + std::to_string(x) + " " + std::to_string(y)); }
    void show_cross_cursor() override { log("cross"); }
    void set_status_text(std::string_view text) override { log("status " + std::string(text)); }
    void show_error(std::string_view text) override { log("error " + std::string(text)); }
    void show_zoom_error() override { log("zoom error"); }
    menu_state& menu() override { return *this; }
    void check_item(int id, bool checked) override { log("check " + std::to_string(id) + (checked ? " on" : " off")); }
    void enable_item(int id, bool enabled) override {
        log("enable " + std::to_string(id) + (enabled ? " on" : " off"));
    }
    void capture_mouse(bool captured) override { log(captured ? "capture" : "release"); }
    std::int32_t scroll_position(scroll_bar bar) override { return bar_of(bar).position; }
    void set_scroll_position(scroll_bar bar, std::int32_t position) override {
        bar_of(bar).position = position;
        log(std::string(bar == scroll_bar::horizontal ? "h" : "v") + " position " + std::to_string(position));
    }
    std::int32_t scroll_page(scroll_bar bar) override { return bar_of(bar).page; }
    void push_view() override {
        history.push_back(view_.snapshot());
        log("push");
    }
    void undo_view() override {
        log("undo");
        if (history.empty()) return;
        const view_t back = history.back();
        history.pop_back();
        view_.update([&](view_t& v) { v = back; });
    }

    struct bar_t {
        std::int32_t position = 0;
        std::int32_t page = 0;
    };
    bar_t& bar_of(scroll_bar bar) { return bar == scroll_bar::horizontal ? horizontal : vertical; }

    std::vector<std::string> calls;
    std::vector<view_t> history;
    bar_t horizontal;
    bar_t vertical;

private:
    void log(std::string line) { calls.push_back(std::move(line)); }
    shared_view& view_;
};

// The whole world (831 by 572) on a client area of the given size, unturned, all levels of
// detail loaded.
view_t whole_world(std::int32_t client_width, std::int32_t client_height, std::int32_t globe_mode = 0) {
    view_t v;
    v.world_width = 831;
    v.world_height = 572;
    v.client_width = client_width;
    v.client_height = client_height;
    v.visible_width = globe_mode == 1 ? 831 : client_width;
    v.visible_height = globe_mode == 1 ? 572 : client_height;
    v.view_right = 831;
    v.view_bottom = 572;
    v.zoom = 1;
    v.zoom_limit_level = 3;
    v.globe_mode = globe_mode;
    v.globe_radius = client_width / 3;
    if (2 * v.globe_radius > client_height) v.globe_radius = client_height / 3;
    return v;
}

// The visible window and what goes with it after a zoom.
struct window_t {
    std::int32_t left, top, right, bottom, wraps, zoom, visible_width, visible_height;
};

void expect_window(const view_t& v, const window_t& want) {
    EXPECT_EQ(v.view_left, want.left);
    EXPECT_EQ(v.view_top, want.top);
    EXPECT_EQ(v.view_right, want.right);
    EXPECT_EQ(v.view_bottom, want.bottom);
    EXPECT_EQ(v.wraps, want.wraps);
    EXPECT_EQ(v.zoom, want.zoom);
    EXPECT_EQ(v.visible_width, want.visible_width);
    EXPECT_EQ(v.visible_height, want.visible_height);
}

class ZoomScrollTest : public ::testing::Test {
protected:
    void set_view(const view_t& v) {
        state.view.update([&](view_t& held) { held = v; });
    }
    view_t view() const { return state.view.snapshot(); }
    void drag(point_t from, point_t to) {
        zoom.left_button_down(from.x, from.y);
        zoom.mouse_move(to.x, to.y);
        zoom.left_button_up(to.x, to.y);
    }
    void scroll(scroll_bar bar, scroll_code code, std::int32_t position) {
        if (bar == scroll_bar::horizontal)
            zoom.horizontal_scroll(code, position);
        else
            zoom.vertical_scroll(code, position);
    }
    int count(const std::string& line) const {
        int n = 0;
        for (const std::string& c : window.calls) n += c == line ? 1 : 0;
        return n;
    }

    view_state state;
    busy_state busy;
    recording_window window{state.view};
    zoom_scroll zoom{state.view, busy, window};
};

// ---- The rubber band ----

TEST_F(ZoomScrollTest, ClickOrDragAlongALineNeitherZoomsNorPushes) {
    struct case_t {
        point_t down, up;
    };
    // (100,101): dx 1 gives a height of trunc(1 / (831/572)) = 0; (100,300): dx 0, height 0.
    for (const case_t c : {case_t{{100, 100}, {100, 100}}, case_t{{100, 100}, {101, 100}},
                           case_t{{100, 100}, {100, 300}}, case_t{{100, 100}, {101, 300}}}) {
        SCOPED_TRACE(std::to_string(c.up.x) + "," + std::to_string(c.up.y));
        set_view(whole_world(831, 572));
        window.calls.clear();
        drag(c.down, c.up);
        EXPECT_EQ(view(), whole_world(831, 572));
        EXPECT_TRUE(window.history.empty());
        EXPECT_EQ(count("push"), 0);
        EXPECT_EQ(count("redraw"), 0);
        EXPECT_FALSE(zoom.rubber_band().active);
        EXPECT_EQ(zoom.rubber_band().anchor, (band_corner{0, 0}));
        EXPECT_EQ(zoom.rubber_band().corner, (band_corner{0, 0}));
        EXPECT_EQ(window.calls.back(), "release");
    }
}

TEST_F(ZoomScrollTest, DragDrawsAndErasesTheOutlineAndZoomsOnce) {
    set_view(whole_world(831, 572));
    zoom.left_button_down(100, 100);
    EXPECT_TRUE(zoom.rubber_band().active);
    zoom.mouse_move(391, 150);
    // Height from width: trunc(291 / (831/572)) = trunc(200.30) = 200.
    EXPECT_EQ(zoom.rubber_band().corner, (band_corner{391, 300}));
    zoom.left_button_up(391, 150);
    EXPECT_THAT(window.calls,
                ElementsAre("capture", "band 100 100 100 100",                                       // press
                            "position 391 150", "overview 391 150", "cross", "band 100 100 100 100", // move
                            "band 100 100 391 300",                                                  //
                            "band 100 100 391 300", "release", "push", "redraw", "scroll bars"));    // release
    EXPECT_FALSE(zoom.rubber_band().active);
    EXPECT_EQ(zoom.rubber_band().corner, (band_corner{0, 0}));
    ASSERT_EQ(window.history.size(), 1u);
    EXPECT_EQ(window.history[0], whole_world(831, 572));
}

TEST_F(ZoomScrollTest, EveryDragDirectionGivesTheSameZoom) {
    // The rectangle (100,100)-(391,300) at zoom 1, one pixel one world unit: zoom
    // trunc(831/291 x 572/200) = trunc(8.17) = 8; the client area covers 291 by 200 units.
    const window_t want{100, 100, 391, 300, 0, 8, 291, 200};
    struct case_t {
        const char* name;
        point_t anchor, pointer;
    };
    for (const case_t c : {case_t{"down-right", {100, 100}, {391, 300}}, case_t{"up-left", {391, 300}, {100, 100}},
                           case_t{"up-right", {100, 300}, {391, 100}}, case_t{"down-left", {391, 100}, {100, 300}}}) {
        SCOPED_TRACE(c.name);
        set_view(whole_world(831, 572));
        drag(c.anchor, c.pointer);
        expect_window(view(), want);
    }
}

TEST_F(ZoomScrollTest, ZoomOnAZoomedViewConvertsThePixelsToWorldUnits) {
    view_t zoomed = whole_world(831, 572);
    zoomed.view_left = 100;
    zoomed.view_top = 100;
    zoomed.view_right = 391;
    zoomed.view_bottom = 300;
    set_view(zoomed);
    drag({0, 0}, {291, 200});
    // Scales 831/291 and 572/200: (291,200) is world (291^2/831 + 100, 200^2/572 + 100) =
    // (201.90, 169.93), rounded (202, 170). Zoom trunc(831/102 x 572/70) = trunc(66.57) = 66.
    expect_window(view(), {100, 100, 202, 170, 0, 66, 102, 70});
}

TEST_F(ZoomScrollTest, ZoomOnAWrappingViewWrapsOnlyWhenItCrossesTheSeam) {
    // The window 700..100 across the seam: 231 units wide, sx = 831/231.
    view_t wrapping = whole_world(831, 572);
    wrapping.view_left = 700;
    wrapping.view_right = 100;
    wrapping.wraps = 1;
    {
        SCOPED_TRACE("west of the seam");
        set_view(wrapping);
        // (291,200) is world (291 x 231/831 + 700, 200) = (780.89, 200): the window 700..781
        // does not wrap; zoom trunc(831/81 x 572/200) = trunc(29.34) = 29.
        drag({0, 0}, {291, 200});
        expect_window(view(), {700, 0, 781, 200, 0, 29, 81, 200});
    }
    {
        SCOPED_TRACE("across the seam");
        set_view(wrapping);
        // x 100 is 727.80, x 682 is 889.58 - 831 = 58.58; height from dx 582: 400. The window
        // 728..59 wraps, 162 wide: zoom trunc(831/162 x 572/400) = trunc(7.34) = 7.
        drag({100, 0}, {682, 300});
        expect_window(view(), {728, 0, 59, 400, 1, 7, 162, 400});
    }
}

// The whole world on a client area of the given size, the drawing one pixel per world unit
// or fitted to the client area, the visible extent what the client area shows of it.
view_t sized_world(std::int32_t client_width, std::int32_t client_height, bool fit, std::int32_t globe_mode = 0) {
    view_t v = whole_world(client_width, client_height, globe_mode);
    size_canvas(v, fit);
    reset_view(v);
    return v;
}

// A rectangle reaching past the flat drawing's east or south edge (a window larger than the
// drawing) is cut at that edge, so it zooms into what it covers of the drawing.
TEST_F(ZoomScrollTest, RectanglePastTheDrawingZoomsIntoWhatItCovers) {
    struct case_t {
        const char* name;
        std::int32_t client_w, client_h;
        bool fit;
        point_t anchor, pointer;
        window_t want;
    };
    const case_t cases[] = {
        // Over Japan (world x 734) to 14 pixels past the east edge of the 831-wide drawing in
        // a 1163 by 800 window: x stops at 831, height trunc(97 / 1.4528) = 66; zoom
        // trunc(831/97 x 572/66) = 74, and the window shows all of it.
        {"east, one pixel a unit", 1163, 800, false, {734, 150}, {845, 200}, {734, 150, 831, 216, 0, 74, 97, 66}},
        // Height 137 first (637), cut to 572; width trunc(72 x 1.4528) = 104; zoom
        // trunc(831/104 x 572/72) = 63.
        {"south, one pixel a unit", 1163, 800, false, {100, 500}, {300, 700}, {100, 500, 204, 572, 0, 63, 104, 72}},
        // Fitted at twice the size (1662 by 1144 in 1700 by 1144): x stops at 1662, height
        // trunc(194 / 1.4528) = 133; corners (734, 150) and (831, 216.5 -> 217); zoom
        // trunc(831/97 x 572/67) = 73.
        {"east, fitted", 1700, 1144, true, {1468, 300}, {1690, 400}, {734, 150, 831, 217, 0, 73, 97, 67}},
        // Height 275 (1275), cut to 1144; width trunc(144 x 1.4528) = 209: x 409 is world
        // 204.5 -> 205; zoom trunc(831/105 x 572/72) = 62.
        {"south, fitted", 1700, 1144, true, {200, 1000}, {600, 1400}, {100, 500, 205, 572, 0, 62, 105, 72}},
        // Fitted into a smaller window (581 by 400 in 600 by 400, 0.6992 pixels a unit):
        // height 123 (423), cut to 400; width trunc(100 x 1.4528) = 145, x 215. Corners
        // (70/0.6992, 300/0.6993) = (100, 429) and (307.5 -> 308, 572); zoom
        // trunc(831/208 x 572/143) = 15.
        {"south, fitted smaller", 600, 400, true, {70, 300}, {250, 500}, {100, 429, 308, 572, 0, 15, 208, 143}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        set_view(sized_world(c.client_w, c.client_h, c.fit));
        drag(c.anchor, c.pointer);
        expect_window(view(), c.want);
    }
}

// Dragged up and to the right, a rectangle gives the view the same rectangle dragged down and
// to the right gives, on a turned (wrapping) flat map and on the globe, in windows smaller
// and larger than the drawing.
TEST_F(ZoomScrollTest, UpAndRightGivesTheViewDownAndRightGives) {
    struct case_t {
        const char* name;
        view_t start;
        point_t top_left;
        std::int32_t right;
    };
    view_t turned = sized_world(800, 560, false);
    rotate_view(turned, 300); // view_left = view_right = 531, wrapping
    view_t turned_wide = sized_world(1163, 800, true);
    rotate_view(turned_wide, 300);
    const case_t cases[] = {
        {"turned flat map", turned, {200, 100}, 500},
        {"turned flat map, fitted, larger window", turned_wide, {250, 150}, 700},
        {"globe", sized_world(900, 600, false, 1), {350, 200}, 550},
        {"globe, larger window", sized_world(1500, 1000, true, 1), {600, 300}, 900},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        // The height the rectangle takes from its width.
        const std::int32_t bottom = c.top_left.y + static_cast<std::int32_t>((c.right - c.top_left.x) * 572.0 / 831.0);
        set_view(c.start);
        drag(c.top_left, {c.right, bottom});
        const view_t down_right = view();
        ASSERT_NE(down_right, c.start);
        set_view(c.start);
        drag({c.top_left.x, bottom}, {c.right, c.top_left.y - 5});
        EXPECT_EQ(view(), down_right);
    }
}

TEST_F(ZoomScrollTest, CornerKeepsTheAspectRatioAndStaysInTheClientArea) {
    struct case_t {
        const char* name;
        point_t anchor, pointer;
        band_corner want;
    };
    const case_t cases[] = {
        // dx 291: height trunc(291 x 572/831) = 200, below the anchor as the pointer is.
        {"inside, below", {100, 100}, {391, 150}, {391, 300}},
        // dx 291, pointer above the anchor: 300 - 200.
        {"inside, above", {100, 300}, {391, 290}, {391, 100}},
        // x held at 0, height from dx -300: trunc(206.50) = 206 above the anchor.
        {"past the left edge", {300, 300}, {-50, 250}, {0, 94}},
        // x held at 831, height from dx 231: trunc(159.004) = 159.
        {"past the right edge", {600, 100}, {900, 400}, {831, 259}},
        // height 275 would reach 675: y held at 572, width from dy 172: trunc(249.88) = 249.
        {"past the bottom edge", {100, 400}, {500, 700}, {349, 572}},
        // y held at 0, width from dy -200: trunc(290.56) = 290, right of the anchor.
        {"past the top edge", {100, 200}, {600, -100}, {390, 0}},
        // Far outside the 16-bit range: held at -32768, then at the edge.
        {"far left", {300, 300}, {-100000, 250}, {0, 94}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        set_view(whole_world(831, 572));
        zoom.left_button_down(c.anchor.x, c.anchor.y);
        zoom.mouse_move(c.pointer.x, c.pointer.y);
        EXPECT_EQ(zoom.rubber_band().corner, c.want);
        EXPECT_EQ(zoom.rubber_band().anchor,
                  (band_corner{static_cast<std::int16_t>(c.anchor.x), static_cast<std::int16_t>(c.anchor.y)}));
        window.calls.clear();
        zoom.mouse_move(c.pointer.x, c.pointer.y); // the same place again: the outline is redrawn as it was
        const std::string outline = "band " + std::to_string(c.anchor.x) + " " + std::to_string(c.anchor.y) + " " +
                                    std::to_string(c.want.x) + " " + std::to_string(c.want.y);
        EXPECT_EQ(count(outline), 2);
        zoom.left_button_up(c.anchor.x, c.anchor.y); // back at the anchor: no zoom
    }
}

TEST_F(ZoomScrollTest, ZoomPastTheLimitIsCutBackWithOneNotice) {
    {
        SCOPED_TRACE("all levels loaded");
        set_view(whole_world(831, 572));
        // A 3 by 2 rectangle: zoom 277 x 286 = 79222 > 64000. Cut to w = round(sqrt(831^2 /
        // 64000)) = round(3.28) = 3, height trunc(3 / (831/572)) = 2: the same window.
        drag({100, 100}, {103, 102});
        expect_window(view(), {100, 100, 103, 102, 0, 64000, 3, 2});
        EXPECT_EQ(count("error Can't zoom in any further"), 1);
        EXPECT_EQ(count("zoom error"), 0);
    }
    {
        SCOPED_TRACE("high level missing");
        window.calls.clear();
        view_t v = whole_world(831, 572);
        v.zoom_limit_level = 1;
        set_view(v);
        // (100,100)-(200,168): zoom trunc(8.31 x 8.41) = 69 > 64. Cut: w = round(831 / 8) =
        // round(103.875) = 104, height trunc(104 x 572/831) = trunc(71.59) = 71.
        drag({100, 100}, {200, 150});
        expect_window(view(), {100, 100, 204, 171, 0, 64, 104, 71});
        EXPECT_EQ(count("zoom error"), 1);
        EXPECT_EQ(count("error Can't zoom in any further"), 0);
        EXPECT_EQ(count("push"), 1);
        EXPECT_EQ(count("redraw"), 1);
    }
}

TEST_F(ZoomScrollTest, NoRectangleStartsWhileRotating) {
    set_view(whole_world(831, 572));
    busy.rotating = 1;
    drag({100, 100}, {391, 300});
    EXPECT_THAT(window.calls, ElementsAre("error Can't zoom when rotating", "position 391 300", "overview 391 300"));
    EXPECT_FALSE(zoom.rubber_band().active);
    EXPECT_EQ(view(), whole_world(831, 572));
    EXPECT_TRUE(window.history.empty());
}

// ---- Zooming on the globe ----

// Client area 900 by 600: globe radius 300, centre (450, 300).
TEST_F(ZoomScrollTest, GlobeRectangleTouchingTheGlobeSwitchesToTheFlatMap) {
    struct case_t {
        const char* name;
        std::int32_t turn; // lon_offset of the globe
        point_t anchor, pointer;
        window_t want;
    };
    const case_t cases[] = {
        // Only (240,136) lies on the globe (dx -210, dy 164). (100,40) beyond the limb gives
        // world (156, 13); (240,136) gives b = asin(164/300), a = asin(-210 / cos b / 300),
        // world (284.70, 180.65) -> (285, 181). Width from the height 168: trunc(244.07) =
        // 244, so (156,13)-(400,181); zoom trunc(831/244 x 572/168) = 11. The 900 by 600
        // client area is larger than the 831 by 572 drawing, so what it shows is the window.
        {"one corner on the globe", 0, {100, 40}, {240, 200}, {156, 13, 400, 181, 0, 11, 244, 168}},
        // The same rectangle dragged up-left and down-left.
        {"one corner, up-left", 0, {240, 136}, {100, 100}, {156, 13, 400, 181, 0, 11, 244, 168}},
        {"one corner, down-left", 0, {240, 40}, {100, 100}, {156, 13, 400, 181, 0, 11, 244, 168}},
        // Turned by 100 (view_left = view_right = 731, wraps 1): the corners' turned x 393 and
        // 459 go back to 293 and 359; width from the height 61: trunc(88.62) = 88.
        {"turned globe", 100, {400, 250}, {545, 350}, {293, 255, 381, 316, 0, 88, 88, 61}},
        // Across the seam on the unturned globe: (450,180) and (900,489) give world (416,211)
        // and (708,499); width from the height 288 is trunc(418.4) = 418, so the east corner
        // 834 is carried back to 3 and the window wraps from 416 to 3 (418 units wide);
        // zoom trunc(831/418 x 572/288) = 3.
        {"across the seam", 0, {450, 180}, {900, 489}, {416, 211, 3, 499, 1, 3, 418, 288}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        window.calls.clear();
        window.history.clear();
        view_t globe = whole_world(900, 600, 1);
        if (c.turn != 0) {
            globe.lon_offset = c.turn;
            globe.view_left = 831 - c.turn;
            globe.view_right = 831 - c.turn;
            globe.wraps = 1;
        }
        set_view(globe);
        drag(c.anchor, c.pointer);
        const view_t v = view();
        EXPECT_EQ(v.globe_mode, 0);
        EXPECT_EQ(v.lon_offset, c.turn);
        expect_window(v, c.want);
        ASSERT_EQ(window.history.size(), 1u);
        EXPECT_EQ(window.history[0], globe);
        EXPECT_EQ(count("check 30006 off"), 1);
        EXPECT_EQ(count("check 30005 on"), 1);
        EXPECT_EQ(count("redraw"), 1);
        EXPECT_EQ(count("scroll bars"), 1);
    }
}

TEST_F(ZoomScrollTest, GlobeRectangleBesideTheGlobeTakesItsSnapshotBack) {
    const view_t globe = whole_world(900, 600, 1);
    set_view(globe);
    // (10,10)-(110,78): the nearest corner (110,78) is sqrt(340^2 + 222^2) = 406 from the
    // centre, beyond the radius 300.
    drag({10, 10}, {110, 50});
    EXPECT_EQ(view(), globe);
    EXPECT_TRUE(window.history.empty());
    EXPECT_EQ(count("push"), 1);
    EXPECT_EQ(count("undo"), 1);
    EXPECT_EQ(count("redraw"), 0);
    EXPECT_EQ(count("check 30005 on"), 0);
    EXPECT_EQ(zoom.rubber_band().corner, (band_corner{0, 0}));
}

// ---- Scroll bars ----

TEST_F(ZoomScrollTest, EachScrollClickPushesOneSnapshotAndMovesTheView) {
    struct case_t {
        const char* name;
        scroll_bar bar;
        scroll_code code;
        std::int32_t position; // for the thumb codes
        // expected: left, right, wraps, lon_offset, top, bottom, lat_offset, bar position
        std::int32_t left, right, wraps, lon, top, bottom, lat, bar_position;
    };
    // From the whole world, horizontal bar at 831 with page 200, vertical at 100 with page 300.
    // Turning by d: lon_offset += d, both edges -= d, each wrapped once into 0..831.
    const case_t cases[] = {
        {"line left", scroll_bar::horizontal, scroll_code::line_back, 0, 830, 830, 1, 1, 0, 572, 0, 830},
        {"line right", scroll_bar::horizontal, scroll_code::line_forward, 0, 1, 1, 1, 830, 0, 572, 0, 832},
        {"page left", scroll_bar::horizontal, scroll_code::page_back, 0, 631, 631, 1, 200, 0, 572, 0, 631},
        {"page right", scroll_bar::horizontal, scroll_code::page_forward, 0, 200, 200, 1, 631, 0, 572, 0, 1031},
        // 1000 mod 831 = 169; d = 831 (view_left 0 counts as 831) - 169 = 662.
        {"thumb released", scroll_bar::horizontal, scroll_code::thumb_position, 1000, 169, 169, 1, 662, 0, 572, 0,
         1000},
        {"line up", scroll_bar::vertical, scroll_code::line_back, 0, 0, 831, 0, 0, -1, 571, 1, 99},
        {"line down", scroll_bar::vertical, scroll_code::line_forward, 0, 0, 831, 0, 0, 1, 573, -1, 101},
        {"page up", scroll_bar::vertical, scroll_code::page_back, 0, 0, 831, 0, 0, -300, 272, 300, -200},
        {"page down", scroll_bar::vertical, scroll_code::page_forward, 0, 0, 831, 0, 0, 300, 872, -300, 400},
        // d = view_top 0 - 150.
        {"thumb released", scroll_bar::vertical, scroll_code::thumb_position, 150, 0, 831, 0, 0, 150, 722, -150, 150},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(std::string(c.bar == scroll_bar::horizontal ? "horizontal " : "vertical ") + c.name);
        const view_t before = whole_world(831, 572);
        set_view(before);
        window.calls.clear();
        window.history.clear();
        window.horizontal = {831, 200};
        window.vertical = {100, 300};
        scroll(c.bar, c.code, c.position);
        const view_t v = view();
        EXPECT_EQ(v.view_left, c.left);
        EXPECT_EQ(v.view_right, c.right);
        EXPECT_EQ(v.wraps, c.wraps);
        EXPECT_EQ(v.lon_offset, c.lon);
        EXPECT_EQ(v.view_top, c.top);
        EXPECT_EQ(v.view_bottom, c.bottom);
        EXPECT_EQ(v.lat_offset, c.lat);
        EXPECT_EQ(window.bar_of(c.bar).position, c.bar_position);
        ASSERT_EQ(window.history.size(), 1u);
        EXPECT_EQ(window.history[0], before);
        EXPECT_EQ(window.calls.front(), "push");
        EXPECT_EQ(count("redraw"), 1);
        EXPECT_EQ(window.calls.back(), "status Ready");
        EXPECT_EQ(count("scroll bars"), 0);
    }
}

// The globe's horizontal page is the whole world: a click in the trough turns it by the
// visible half instead, which moves it (a whole turn would change nothing but the history).
TEST_F(ZoomScrollTest, GlobeTroughClickTurnsByHalfThePage) {
    struct case_t {
        const char* name;
        scroll_code code;
        std::int32_t lon, left, bar_position;
    };
    // Page 831 turns by trunc(831 / 2) = 415; the bar moves against it from 831.
    const case_t cases[] = {
        {"page left", scroll_code::page_back, 415, 416, 416},
        {"page right", scroll_code::page_forward, 416, 415, 1246},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        const view_t before = whole_world(900, 600, 1);
        set_view(before);
        window.history.clear();
        window.horizontal = {831, 831};
        scroll(scroll_bar::horizontal, c.code, 0);
        const view_t v = view();
        EXPECT_EQ(v.lon_offset, c.lon);
        EXPECT_EQ(v.view_left, c.left);
        EXPECT_EQ(v.view_right, c.left);
        EXPECT_EQ(v.wraps, 1);
        EXPECT_EQ(window.horizontal.position, c.bar_position);
        ASSERT_EQ(window.history.size(), 1u);
        EXPECT_EQ(window.history[0], before);
    }
}

// The keyboard's and the wheel's zoom: refused while the globe turns; on the globe a step in
// shows the flat map of half the world's width and height centred on the point, a step out or
// one beside the globe does nothing.
TEST_F(ZoomScrollTest, ZoomAboutAPointOnTheGlobeAndWhileRotating) {
    set_view(whole_world(900, 600, 1));
    busy.rotating = 1;
    zoom.zoom_about(450, 300, 1);
    busy.rotating = 0;
    EXPECT_THAT(window.calls, ElementsAre("error Can't zoom when rotating"));
    EXPECT_EQ(view(), whole_world(900, 600, 1));

    window.calls.clear();
    zoom.zoom_about(450, 300, -1);
    zoom.zoom_about(5, 5, 1); // beside the globe
    EXPECT_TRUE(window.calls.empty());

    struct case_t {
        const char* name;
        std::int32_t turn;
        point_t at;
        window_t want;
    };
    const case_t cases[] = {
        // The centre (450, 300) is world (416, 286) (415.5 rounded); half the world, 415.5
        // by 286, about it: left round(416 - 207.75) = 208, right 208 + 416; zoom 3.
        {"centre", 0, {450, 300}, {208, 143, 624, 429, 0, 3, 416, 286}},
        // Turned by 300, the same pixel is world 416 - 300 = 116: the window starts west of
        // the seam: -91.75 rounds (adding 0.5, truncating) to -91, so 740; it wraps to
        // 740 + 416 - 831 = 325.
        {"turned", 300, {450, 300}, {740, 143, 325, 429, 1, 3, 416, 286}},
        // Near the south pole the window stays inside the world: top 572 - 286.
        {"south", 0, {450, 560}, {208, 286, 624, 572, 0, 3, 416, 286}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        view_t globe = whole_world(900, 600, 1);
        if (c.turn != 0) rotate_view(globe, c.turn);
        set_view(globe);
        window.calls.clear();
        window.history.clear();
        zoom.zoom_about(c.at.x, c.at.y, 1);
        const view_t v = view();
        EXPECT_EQ(v.globe_mode, 0);
        expect_window(v, c.want);
        ASSERT_EQ(window.history.size(), 1u);
        EXPECT_EQ(window.history[0], globe);
        EXPECT_EQ(count("check 30005 on"), 1);
        EXPECT_EQ(count("check 30006 off"), 1);
    }
}

TEST_F(ZoomScrollTest, ThumbReleasedPutsViewLeftAtThePositionModuloTheWorld) {
    set_view(whole_world(831, 572));
    window.horizontal = {831, 831};
    zoom.horizontal_scroll(scroll_code::line_back, 0); // view_left 830, lon_offset 1
    // d = 830 - (900 mod 831 = 69) = 761: lon_offset 762, both edges 69.
    zoom.horizontal_scroll(scroll_code::thumb_position, 900);
    const view_t v = view();
    EXPECT_EQ(v.view_left, 69);
    EXPECT_EQ(v.view_right, 69);
    EXPECT_EQ(v.lon_offset, 762);
    EXPECT_EQ(v.wraps, 1);
    EXPECT_EQ(window.horizontal.position, 900);
    EXPECT_EQ(window.history.size(), 2u);
}

TEST_F(ZoomScrollTest, ThumbTrackingShowsThePageCentreWithoutMovingTheView) {
    struct case_t {
        const char* name;
        scroll_bar bar;
        std::int32_t position, page;
        const char* text;
    };
    const case_t cases[] = {
        // c = 100 + 1500 = 1600, less 831: 769 x 360/831 - 180 = 153.140794.
        {"east, third copy", scroll_bar::horizontal, 1500, 200, "153.140794\xC2\xB0 E"},
        // c = 50: 50 x 360/831 - 180 = -158.339350.
        {"west", scroll_bar::horizontal, 0, 100, "158.339350\xC2\xB0 W"},
        // c = 415.5 + 831, less 831: the middle of the world, 0 counts as east.
        {"the meridian", scroll_bar::horizontal, 831, 831, "0.000000\xC2\xB0 E"},
        // An odd page: c = 100.5 (a real half page): 100.5 x 360/831 - 180 = -136.462094.
        {"odd page", scroll_bar::horizontal, 0, 201, "136.462094\xC2\xB0 W"},
        // c = 286: 90 - 286 x 180/572 = 0, north.
        {"equator", scroll_bar::vertical, 0, 572, "0.000000\xC2\xB0 N"},
        // c = 500: 90 - 500 x 180/572 = -67.342657.
        {"south", scroll_bar::vertical, 400, 200, "67.342657\xC2\xB0 S"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        set_view(whole_world(831, 572));
        window.calls.clear();
        window.bar_of(c.bar) = {300, c.page};
        scroll(c.bar, scroll_code::thumb_track, c.position);
        EXPECT_THAT(window.calls, ElementsAre(std::string("status ") + c.text));
        EXPECT_EQ(view(), whole_world(831, 572));
        EXPECT_TRUE(window.history.empty());
        EXPECT_EQ(window.bar_of(c.bar).position, 300);
    }
}

TEST_F(ZoomScrollTest, WildBarValuesAreHeldToTheBarsRange) {
    set_view(whole_world(831, 572));
    window.vertical = {100, std::numeric_limits<std::int32_t>::min()};
    // A thumb position below 0 is held at 0: d = view_top 0 - 0.
    zoom.vertical_scroll(scroll_code::thumb_position, std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(view().view_top, 0);
    EXPECT_EQ(window.vertical.position, 0);
    // A negative page is held at 0: the view stays where it is.
    zoom.vertical_scroll(scroll_code::page_forward, 0);
    EXPECT_EQ(view().view_top, 0);
    EXPECT_EQ(view().view_bottom, 572);
    // A bar position below 0 is read as 0: a line left sets it to 0 - 1.
    window.horizontal = {std::numeric_limits<std::int32_t>::min(), 10};
    zoom.horizontal_scroll(scroll_code::line_back, 0);
    EXPECT_EQ(window.horizontal.position, -1);
    EXPECT_EQ(window.history.size(), 3u);
}

TEST_F(ZoomScrollTest, NothingHappensBeforeTheWorldHasASize) {
    for (const scroll_code code : {scroll_code::line_back, scroll_code::thumb_position, scroll_code::thumb_track}) {
        zoom.horizontal_scroll(code, 100);
        zoom.vertical_scroll(code, 100);
    }
    zoom.left_button_down(10, 10);
    zoom.left_button_up(300, 300);
    EXPECT_TRUE(window.calls.empty());
    EXPECT_FALSE(zoom.rubber_band().active);
    EXPECT_EQ(view(), view_t{});
}

} // namespace
} // namespace hop
