/*
 * Fills the canvas's pens and brushes from fixed colours and leaves draw_dc alone, so the drawing
 * target may be set before or after this runs.
 */
#include "render/drawing_objects.h"

namespace hop {

void create_drawing_objects(map_canvas& objects) {
    objects.coast_pen = white_pen;
    objects.river_pen = {pen_style::solid, river_colour};
    objects.boundary_pen = {pen_style::dash, boundary_colour};
    objects.city_pen = {pen_style::solid, city_colour};
    objects.city_brush = {false, city_colour};
    objects.route_pen = {pen_style::solid, route_colour};
    objects.hop_pen = {pen_style::solid, route_colour};
    objects.hop_brush = {false, route_colour};
}

} // namespace hop
