#pragma once
// The pens and brushes the map is drawn with, kept in the map canvas. The label colours of a
// trace are the tracing core's (label_colour in tracing/trace_sinks.h).

#include "render/map_canvas.h"

namespace hop {

inline constexpr colour_t river_colour = rgb(0, 0, 255);
inline constexpr colour_t boundary_colour = rgb(0, 255, 255);
inline constexpr colour_t city_colour = rgb(0, 255, 0);
inline constexpr colour_t route_colour = rgb(255, 0, 0);
// The trace another is compared with, and the other traces of the list under the plotted one.
inline constexpr colour_t compared_route_colour = rgb(255, 0, 255);
inline constexpr colour_t faint_route_colour = rgb(110, 40, 40);

// Sets coast_pen (the white stock pen), river_pen, boundary_pen (dashed), city_pen, city_brush,
// route_pen, hop_pen and hop_brush.
void create_drawing_objects(map_canvas& objects);

} // namespace hop
