#pragma once
// The map canvas: the drawing target and the pens and brushes, made once by the map window
// (create_drawing_objects in render/drawing_objects.h). Drawers use them with the paint lock
// held; draw_dc changes only under that lock.

#include "platform/drawing_surface.h"

namespace hop {

struct map_canvas {
    drawing_surface* draw_dc = nullptr; // the off-screen map picture
    pen_t river_pen, coast_pen, boundary_pen, city_pen;
    brush_t city_brush;
    pen_t route_pen;
    brush_t hop_brush;
    pen_t hop_pen;
};

} // namespace hop
