#pragma once
// A watched route drawn over the map: each segment between consecutive answering hops in the
// colour of the round trip it adds, each hop's loss beside its marker, a second line where the
// route changed, and the legend of the colours. Drawn only while a watch overlay is set.

#include <optional>
#include <span>
#include <vector>

#include "map/projection.h"
#include "platform/drawing_surface.h"
#include "tracing/trace_types.h"

namespace hop {

// The colour ramp of a segment's round-trip increase: green at 0 ms, yellow at
// increase_ramp_middle_ms, red at increase_ramp_top_ms and above, each channel running
// straight between those (rounded to the nearest level). A decrease (a later hop answering
// sooner than the one before it) is shown as no increase.
inline constexpr double increase_ramp_middle_ms = 50.0;
inline constexpr double increase_ramp_top_ms = 100.0;
colour_t increase_colour(double increase_ms);

// The colours of the loss marks and of the changed route.
inline constexpr colour_t loss_mark_colour = rgb(0, 255, 255);
inline constexpr colour_t changed_route_colour = rgb(190, 120, 255);

// One address seen at a TTL: where it stands (none when unplaced) and how many rounds it
// answered.
struct watch_place {
    std::optional<map_position> at;
    int count = 0;
};

// What the overlay is made from, one a TTL from the first: the mean round trip (none while
// nothing answered), the loss in percent and the addresses in the order they first answered.
struct watch_ttl {
    std::optional<double> avg_ms;
    double loss_pct = 0;
    std::vector<watch_place> places;
};

struct watch_segment {
    map_position from, to;
    colour_t colour = 0;
    friend bool operator==(const watch_segment&, const watch_segment&) = default;
};

struct watch_hop_mark {
    map_position at;
    int loss_pct = 0; // whole percent; 0 draws no mark
    friend bool operator==(const watch_hop_mark&, const watch_hop_mark&) = default;
};

// What is drawn, and only that, so two overlays that draw the same compare equal.
struct watch_overlay {
    std::vector<watch_segment> segments;
    std::vector<watch_hop_mark> hops;
    std::vector<map_position> changed_route; // empty when the route did not change
    friend bool operator==(const watch_overlay&, const watch_overlay&) = default;
};

// The route is each TTL's address that answered most (the first of them on a tie). A TTL is a
// hop of it when that address is placed and the TTL has a mean. Each segment joins two
// consecutive such hops at different places, coloured by the later mean less the earlier
// (of the last hop at the earlier place). Each hop's loss is rounded to whole percent, and a
// loss above 0 is at least 1. Where a TTL saw more than one address, the changed route takes
// each TTL's placed runner-up address (the route's own address where it has none), and is
// kept when its places differ from the route's.
watch_overlay make_watch_overlay(std::span<const watch_ttl> ttls);

// The changed route (dashed, under, with markers in its colour), the segments, the hop
// markers (white) and their loss marks: a ring just outside the marker and the loss as "NN%" beside it. The pen, brush and font
// selected are kept.
void draw_watch_overlay(const watch_overlay& overlay, const projection& proj, drawing_surface& dc);

// The legend of the ramp in the lower right corner of a client area of the given size: a bar
// of increase_legend_width columns, column k in the colour of k ms, under its title and over
// "0", "50" and "100+". The box's corner is the returned bar's left and top.
inline constexpr int increase_legend_width = 101;
inline constexpr int increase_legend_bar_height = 8;
struct legend_bar {
    int left = 0, top = 0;
};
legend_bar increase_legend_place(int client_width, int client_height);
void draw_increase_legend(drawing_surface& dc, int client_width, int client_height);

} // namespace hop
