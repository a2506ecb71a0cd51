/*
 * Fills the view's pens and brushes from fixed colours; it must run before drawing, because the
 * renderers select these members just as they stand.
 */
#include "map/render/drawing_objects.h"

namespace hop {

void create_drawing_objects(view_state& view) {
    view.coast_pen = white_pen;
    view.river_pen = {pen_style::solid, river_colour};
    view.boundary_pen = {pen_style::dash, boundary_colour};
    view.city_pen = {pen_style::solid, city_colour};
    view.city_brush = {false, city_colour};
    view.route_pen = {pen_style::solid, route_colour};
    view.hop_pen = {pen_style::solid, route_colour};
    view.hop_brush = {false, route_colour};
}

} // namespace hop
