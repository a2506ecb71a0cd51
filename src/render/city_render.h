#pragma once
// Cities as green dots with their names beside them.

#include "map/cities.h"
#include "map/projection.h"
#include "platform/drawing_surface.h"

namespace hop {

// Each city of the list from first on: a marker with the selected pen and brush, and its name
// at angle 0 in green. Cities on the far side of the globe are left out.
void draw_cities(const city_t* first, const projection& proj, drawing_surface& dc);

} // namespace hop
