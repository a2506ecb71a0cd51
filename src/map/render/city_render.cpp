/*
 * Walks the linked list of cities, drawing each marker and then its label with whatever pen and
 * brush the caller has selected.
 */
#include "map/render/city_render.h"

#include "map/render/drawing_objects.h"
#include "map/render/trace_render.h"

namespace hop {

void draw_cities(const city_t* first, const view_state& view, drawing_surface& dc) {
    for (const city_t* city = first; city != nullptr; city = city->next) {
        draw_marker(dc, city->x, city->y, view);
        draw_label(dc, city->name, 0, city->x, city->y, view, city_colour);
    }
}

} // namespace hop
