// The trace store drawing new hops through the renderers as they arrive.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/recording_surface.h"
#include "render/map_picture.h"
#include "render/trace_render.h"
#include "render_fixture.h"
#include "tracing/trace_store.h"

namespace hop {
namespace {

// Positions by dotted address; any other address stays unresolved.
struct table_resolver final : hop_resolver {
    std::map<std::string, map_position> known;
    std::optional<hop_position> resolve_hop(const hop_row& hop, bool) override {
        const auto it = known.find(to_text(hop.address));
        if (it == known.end()) return std::nullopt;
        return hop_position{it->second, 0.0, 0.0, location_source::none, "somewhere"};
    }
};

// The label text is derived from the address, so a test can tell from a drawn text which hop it
// belongs to.
hop_t make_hop(const std::string& address) {
    hop_t h;
    h.name = "r-" + address;
    h.address = parse_ip_address(address).value();
    h.rtt_us = 10000;
    return h;
}

// The first three hops have no position, so no label can be placed until the fourth resolves to
// Paris. All four then stand there, fanned by steps 0 to 3. The fifth hop, at Rome, gives the
// route its second place and with it the first segment.
TEST(StoreDrawing, HopsHeldBackAreFannedAtTheFirstKnownPlaceAndLaterHopsDrawTheRoute) {
    auto v = test::make_view(831, 572, false);
    recording_surface s(831, 572);
    v->canvas.draw_dc = &s;
    int window_changes = 0;
    render_map_picture picture(v->maps, *v, v->canvas, [&] { ++window_changes; });
    no_windows windows;
    table_resolver resolver;
    const map_position paris = position_from_degrees(2.35, 48.86), rome = position_from_degrees(12.5, 41.9);
    resolver.known = {{"192.0.2.4", paris}, {"192.0.2.5", rome}};
    const busy_state busy;
    trace_store store(*v, busy, resolver, store_sinks{windows, windows, picture, windows});
    // The store takes the picture as a sink and the picture takes the store, so one half of the
    // link has to be set after both exist.
    picture.set_trace_store(&store);

    store.begin_trace_build();
    store.append_trace_name("example");
    for (const char* a : {"192.0.2.1", "192.0.2.2", "192.0.2.3", "192.0.2.4"}) store.add_hop(make_hop(a), true);

    // position_to_canvas overwrites its arguments, so it works on copies and paris keeps its map
    // position.
    std::int32_t px = paris.x, py = paris.y;
    position_to_canvas(px, py, v->view.snapshot());
    auto texts = s.texts();
    ASSERT_EQ(texts.size(), 4u);
    const std::vector<std::string> names = {"r-192.0.2.1", "r-192.0.2.2", "r-192.0.2.3", "r-192.0.2.4"};
    // Escapement counts tenths of a degree and a fan step is 36 degrees, so steps 0 to 2 give 0,
    // 360 and 720. Step 3 points west, where the text is turned half a turn to stay upright: 1080
    // - 1800 = -720.
    const std::vector<int> escapements = {0, 360, 720, 1080 - 1800};
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(texts[k].text, names[k]);
        EXPECT_EQ(texts[k].font.escapement, escapements[k]);
        // The anchor lies marker radius + 5 = 7 pixels out and is shifted by about half the text
        // height of 9 to centre the text on its ray. That is under 12 on either axis, whatever the
        // step.
        EXPECT_NEAR(texts[k].x, px, 12);
        EXPECT_NEAR(texts[k].y, py, 12);
    }
    EXPECT_TRUE(s.lines().empty()) << "no route before the first known position";
    for (const recorded_shape& m : s.ellipses()) EXPECT_EQ(m.brush, v->canvas.hop_brush);
    EXPECT_GT(window_changes, 0);

    // Clearing the record makes the counts below cover just what the fifth hop adds: one segment,
    // one label and two markers, with nothing at Paris labelled again.
    s.clear_calls();
    store.add_hop(make_hop("192.0.2.5"), false);
    std::int32_t rx = rome.x, ry = rome.y;
    position_to_canvas(rx, ry, v->view.snapshot());
    const auto lines = s.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(std::vector<int>({lines[0].x1, lines[0].y1, lines[0].x2, lines[0].y2}),
              std::vector<int>({px, py, rx, ry}));
    EXPECT_EQ(lines[0].pen, v->canvas.route_pen);
    texts = s.texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].font.escapement, 1440 - 1800); // fan step 4
    EXPECT_EQ(s.ellipses().size(), 2u);               // markers at both ends of the new segment

    // A full redraw draws the same trace again from the plotted record.
    s.clear_calls();
    picture.redraw_map();
    EXPECT_EQ(s.texts().size(), 5u);
    EXPECT_EQ(s.lines().size(), 1u);
    // The surface is destroyed before the canvas, and the store before the picture, because locals
    // go in reverse order of declaration. Both pointers are cleared so that neither outlives its
    // target.
    v->canvas.draw_dc = nullptr;
    picture.set_trace_store(nullptr);
}

// The UI thread zooms in and out while the trace worker draws a hop: every marker is drawn
// from one whole view (its place and its size from the same zoom), never from a window of one
// change and the detail level of the other.
TEST(StoreDrawing, AHopDrawnWhileTheViewChangesUsesOneWholeView) {
    auto v = test::make_view(831, 572, false);
    recording_surface s(831, 572);
    v->canvas.draw_dc = &s;
    render_map_picture picture(v->maps, *v, v->canvas);
    const view_t whole = v->view.snapshot();
    view_t zoomed = whole;
    test::set_window(zoomed, 200, 100, 304, 171);
    zoomed.detail_level = 2;
    // Half of 65536 is world point (415.5, 286). In the zoomed window, x becomes (415.5 - 200) *
    // 831 / 104, about 1722, and y becomes (286 - 100) * 572 / 71, about 1498. That is off the 831
    // by 572 canvas, but the surface still records the ellipse. A mixed view would give a box in
    // neither list, such as the whole-world centre with radius 8: {408, 278, 424, 294}.
    const map_position centre{32768, 32768};
    // Whole world: canvas (416, 286), radius 2. Zoomed: (1722, 1498), radius 8.
    const std::vector<std::vector<int>> allowed = {{414, 284, 418, 288}, {1714, 1490, 1730, 1506}};

    std::atomic<bool> drawing{true};
    std::thread ui([&] {
        // The assignment replaces window and detail level inside a single update, so a reader that
        // takes one snapshot gets a matching pair.
        for (int k = 0; drawing.load(); ++k) v->view.update([&](view_t& w) { w = k % 2 == 0 ? zoomed : whole; });
    });
    for (int k = 0; k < 3000; ++k) picture.draw_marker(*v, centre, false);
    // The flag must be cleared before the join, or the loop in the other thread would not end.
    // Fatal assertions wait until after the join too: returning early with the thread still
    // joinable would terminate the program.
    drawing = false;
    ui.join();

    std::size_t seen[2] = {0, 0};
    for (const recorded_shape& m : s.ellipses()) {
        const std::vector<int> box = {m.left, m.top, m.right, m.bottom};
        ASSERT_TRUE(box == allowed[0] || box == allowed[1])
            << box[0] << "," << box[1] << "," << box[2] << "," << box[3];
        ++seen[box == allowed[0] ? 0 : 1];
    }
    // The sum shows that no marker was lost. How the markers split between the two views depends
    // on thread scheduling, so neither count is checked alone.
    EXPECT_EQ(seen[0] + seen[1], 3000u);
    v->canvas.draw_dc = nullptr;
}

} // namespace
} // namespace hop

namespace hop {
namespace {

// Positions, confidences and ASes by dotted address, as a resolver that tells more gives them.
struct detail_resolver final : hop_resolver {
    struct known {
        // Empty for a hop that cannot be placed; its confidence and AS are still reported.
        std::optional<map_position> at;
        location_confidence confidence;
        std::uint32_t as;
    };
    std::map<std::string, known> table;
    // Going through locate keeps the two ways of asking for a position in agreement.
    std::optional<hop_position> resolve_hop(const hop_row& hop, bool use_loc) override {
        return locate(hop, use_loc).position;
    }
    hop_location locate(const hop_row& hop, bool) override {
        // at() throws for an address missing from the table, so each hop a test adds needs an
        // entry, even one without a position.
        const known& k = table.at(to_text(hop.address));
        hop_location found;
        if (k.at) found.position = hop_position{*k.at, 0.0, 0.0, location_source::geoip, "somewhere"};
        // The detail is filled in whether or not there is a position, because an unplaced hop can
        // still show a change of AS.
        auto detail = std::make_shared<hop_location_detail>();
        detail->confidence = k.confidence;
        detail->as_number = k.as;
        found.detail = detail;
        return found;
    }
};

struct marks {
    std::vector<std::string> rings, squares, grey_labels;
    bool operator==(const marks&) const = default;
};

// The marks a surface was given: null-brush ellipses (rings) and rectangles by centre and
// colour, and the labels drawn in the grey of a hop not placed.
marks marks_drawn(const recording_surface& s) {
    marks m;
    // The text must have the same form as the one the test builds for its expected marks. A box
    // {414, 284, 418, 288} gives centre 416,286 and ends in r2.
    const auto where = [](const recorded_shape& r) {
        return std::to_string((r.left + r.right) / 2) + "," + std::to_string((r.top + r.bottom) / 2) + " " +
               std::to_string(r.pen.colour) + " r" + std::to_string((r.right - r.left) / 2);
    };
    // Ordinary hop markers are ellipses as well, but filled; the null brush is what sets the rings
    // apart.
    for (const recorded_shape& e : s.ellipses())
        if (e.brush.null) m.rings.push_back(where(e));
    for (const recorded_shape& r : s.rectangles()) m.squares.push_back(where(r));
    for (const recorded_text& t : s.texts())
        if (t.colour == label_colour_unplaced) m.grey_labels.push_back(t.text);
    // Sorting leaves the drawing order out of the comparison, so the same marks match whether hops
    // arrive one by one or are redrawn together.
    for (auto* list : {&m.rings, &m.squares, &m.grey_labels}) std::sort(list->begin(), list->end());
    return m;
}

// One trace covers the cases together: a low-confidence position, a hop with none, an AS that
// differs from the last one, and an unknown AS in between.
TEST(StoreDrawing, GuessesUnplacedHopsAndASChangesAreMarkedAsDrawnAndOnRedraw) {
    auto v = test::make_view(831, 572, false);
    recording_surface s(831, 572);
    v->canvas.draw_dc = &s;
    render_map_picture picture(v->maps, *v, v->canvas);
    no_windows windows;
    detail_resolver resolver;
    const map_position paris = position_from_degrees(2.35, 48.86), rome = position_from_degrees(12.5, 41.9),
                       berlin = position_from_degrees(13.4, 52.5);
    using enum location_confidence;
    resolver.table = {{"192.0.2.1", {paris, medium, 64500}},
                      {"192.0.2.2", {rome, low, 64500}},          // a guess, same AS
                      {"192.0.2.3", {std::nullopt, none, 64501}}, // not placed, another AS
                      {"192.0.2.4", {berlin, high, 0}},           // AS not known: no change
                      {"192.0.2.5", {paris, high, 64502}}};       // another AS after the unknown one
    const busy_state busy;
    trace_store store(*v, busy, resolver, store_sinks{windows, windows, picture, windows});
    picture.set_trace_store(&store);
    store.begin_trace_build();
    store.append_trace_name("example");
    for (const char* a : {"192.0.2.1", "192.0.2.2", "192.0.2.3", "192.0.2.4", "192.0.2.5"})
        store.add_hop(make_hop(a), true);

    const projection proj = projection_of(v->view.snapshot());
    // At this detail level the radius is 2, so the guess ring (2 * r) and the unplaced ring (r +
    // 2) both have radius 4 and differ by colour alone. The AS squares have a half-width of 2 * 2
    // + 3 = 7.
    const int r = marker_radius(proj);
    const auto at = [&](map_position p, colour_t colour, int radius) {
        std::int32_t x = p.x, y = p.y;
        position_to_canvas(x, y, v->view.snapshot());
        return std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(colour) + " r" +
               std::to_string(radius);
    };
    marks expected;
    // The third hop has no position of its own and is drawn at Rome, where the hop before it
    // stands, so both rings share a centre.
    expected.rings = {at(rome, guess_ring_colour, 2 * r), at(rome, label_colour_unplaced, r + 2)};
    // The AS runs 64500, 64500, 64501, 0, 64502. The third hop differs from the second and gets a
    // square at Rome. The 0 at Berlin is passed over, so the fifth hop is compared with 64501 and
    // gets a square at Paris.
    expected.squares = {at(rome, as_change_colour, 2 * r + 3), at(paris, as_change_colour, 2 * r + 3)};
    expected.grey_labels = {"r-192.0.2.3"};
    for (auto* list : {&expected.rings, &expected.squares}) std::sort(list->begin(), list->end());
    const marks drawn = marks_drawn(s);
    EXPECT_EQ(drawn.rings, expected.rings);
    EXPECT_EQ(drawn.squares, expected.squares);
    EXPECT_EQ(drawn.grey_labels, expected.grey_labels);

    s.clear_calls();
    // The redraw has to find confidence, AS and the missing position in what was kept of the
    // trace, since no hop is added again here.
    picture.redraw_map();
    const marks redrawn = marks_drawn(s);
    EXPECT_EQ(redrawn.rings, expected.rings);
    EXPECT_EQ(redrawn.squares, expected.squares);
    EXPECT_EQ(redrawn.grey_labels, expected.grey_labels);
    v->canvas.draw_dc = nullptr;
    picture.set_trace_store(nullptr);
}

} // namespace
} // namespace hop
