#pragma once
// The pens and brushes the map is drawn with, kept in view_state, and the label colours.

#include "map/view_state.h"

namespace hop {

inline constexpr colour_t river_colour = rgb(0, 0, 255);
inline constexpr colour_t boundary_colour = rgb(0, 255, 255);
inline constexpr colour_t city_colour = rgb(0, 255, 0);
inline constexpr colour_t route_colour = rgb(255, 0, 0);
inline constexpr colour_t loc_label_colour = rgb(255, 127, 0);   // 0x7FFF: placed by a DNS LOC record
inline constexpr colour_t table_label_colour = rgb(255, 255, 0); // 0xFFFF: any other label

// Sets coast_pen (the white stock pen), river_pen, boundary_pen (dashed), city_pen, city_brush,
// route_pen, hop_pen and hop_brush.
void create_drawing_objects(view_state& view);

} // namespace hop
