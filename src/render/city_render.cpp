/*
 * Walks the linked list to its null end, so an empty list draws nothing; the caller selects the
 * marker's pen and brush beforehand.
 */
#include "render/city_render.h"

#include "render/drawing_objects.h"
#include "render/trace_render.h"

namespace hop {

void draw_cities(const city_t* first, const projection& proj, drawing_surface& dc) {
    for (const city_t* city = first; city != nullptr; city = city->next) {
        draw_marker(dc, city->x, city->y, proj);
        draw_label(dc, city->name, 0, city->x, city->y, proj, city_colour);
    }
}

} // namespace hop
