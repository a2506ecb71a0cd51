// The trace store drawing new hops through the renderers as they arrive.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/recording_surface.h"
#include "render/map_picture.h"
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

hop_t make_hop(const std::string& address) {
    hop_t h;
    h.name = "r-" + address;
    h.address = parse_ip_address(address).value();
    h.rtt_us = 10000;
    return h;
}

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
    picture.set_trace_store(&store);

    store.begin_trace_build();
    store.append_trace_name("example");
    for (const char* a : {"192.0.2.1", "192.0.2.2", "192.0.2.3", "192.0.2.4"}) store.add_hop(make_hop(a), true);

    std::int32_t px = paris.x, py = paris.y;
    position_to_canvas(px, py, v->view.snapshot());
    auto texts = s.texts();
    ASSERT_EQ(texts.size(), 4u);
    const std::vector<std::string> names = {"r-192.0.2.1", "r-192.0.2.2", "r-192.0.2.3", "r-192.0.2.4"};
    const std::vector<int> escapements = {0, 360, 720, 1080 - 1800};
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(texts[k].text, names[k]);
        EXPECT_EQ(texts[k].font.escapement, escapements[k]);
        EXPECT_NEAR(texts[k].x, px, 12);
        EXPECT_NEAR(texts[k].y, py, 12);
    }
    EXPECT_TRUE(s.lines().empty()) << "no route before the first known position";
    for (const recorded_shape& m : s.ellipses()) EXPECT_EQ(m.brush, v->canvas.hop_brush);
    EXPECT_GT(window_changes, 0);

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
    const map_position centre{32768, 32768};
    // Whole world: canvas (416, 286), radius 2. Zoomed: (1722, 1498), radius 8.
    const std::vector<std::vector<int>> allowed = {{414, 284, 418, 288}, {1714, 1490, 1730, 1506}};

    std::atomic<bool> drawing{true};
    std::thread ui([&] {
        for (int k = 0; drawing.load(); ++k) v->view.update([&](view_t& w) { w = k % 2 == 0 ? zoomed : whole; });
    });
    for (int k = 0; k < 3000; ++k) picture.draw_marker(*v, centre, false);
    drawing = false;
    ui.join();

    std::size_t seen[2] = {0, 0};
    for (const recorded_shape& m : s.ellipses()) {
        const std::vector<int> box = {m.left, m.top, m.right, m.bottom};
        ASSERT_TRUE(box == allowed[0] || box == allowed[1])
            << box[0] << "," << box[1] << "," << box[2] << "," << box[3];
        ++seen[box == allowed[0] ? 0 : 1];
    }
    EXPECT_EQ(seen[0] + seen[1], 3000u);
    v->canvas.draw_dc = nullptr;
}

} // namespace
} // namespace hop
