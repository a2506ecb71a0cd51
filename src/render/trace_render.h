#pragma once
// Drawing a trace: red hop markers, the red route (straight on the flat map, an arc above the
// globe) and the hop names fanned about the markers. Positions are map positions.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "map/projection.h"
#include "platform/drawing_surface.h"
#include "render/map_canvas.h"
#include "tracing/trace_types.h"

namespace hop {

// The face asked for by the labels, as it stands; the surface matches what it has.
inline constexpr const char* label_face = "Ariel";

// Marker radius and label font height of the projection's level (2, 4, 8 and 9, 14, 18 on the
// flat map; the globe uses level 0's).
int marker_radius(const projection& proj);
int label_height(const projection& proj);

// A filled circle at the position with the selected pen and brush; nothing when the position
// is on the far side of the globe.
void draw_marker(drawing_surface& dc, std::int32_t x, std::int32_t y, const projection& proj);

// The route segment between two positions: a straight line with the selected pen on the flat
// map; on the globe a great-circle arc rising to R / 5 above the surface, drawn with
// route_pen where it is not hidden by the globe. Nothing when both ends are hidden, or when
// the ends coincide or lie opposite each other on the globe (no single arc joins them).
void draw_route(drawing_surface& dc, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                const projection& proj, const pen_t& route_pen);

// The text beside the marker at the position, turned counter-clockwise by angle (1.0 is a full
// turn); text that would run leftward is turned half a turn and right-aligned so it reads
// left to right and ends at its anchor. Nothing on the far side of the globe.
void draw_label(drawing_surface& dc, std::string_view text, double angle, std::int32_t x, std::int32_t y,
                const projection& proj, colour_t colour);

// The whole plotted trace (nothing when it is null) with the canvas's hop and route pens:
// labels and markers place by place, with the fan step running over the whole route, and the
// route between the places.
void draw_trace(const trace_t* trace, const map_canvas& canvas, const projection& proj, drawing_surface& dc);

// A route drawn beside the plotted trace: another trace of the list (faint, under the
// plotted one), or the trace it is compared with (in a second colour, with its markers).
struct extra_route {
    std::vector<map_position> points; // the route's places, in order
    pen_t pen;
    bool markers = false; // a marker at every place, with the pen's colour
};

// The places of a chain of rows: the position of every located hop, in order, a place the
// same as the one before it left out. Message rows and unresolved hops add none.
std::vector<map_position> route_places(const hop_t* first);

// The routes in order, each joined place to place as the plotted trace is (straight on the
// flat map, an arc above the globe); a route without markers unsmoothed, whatever the
// surface's smoothing (set_line_smoothing), which is left as it was.
void draw_extra_routes(std::span<const extra_route> routes, const projection& proj, drawing_surface& dc);

} // namespace hop
