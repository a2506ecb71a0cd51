#pragma once
// The city of a list nearest to a point on the earth, for naming the country a position lies
// in (the trace list's country filter).

#include "map/cities.h"

namespace hop {

// The place (country and region) of the city of `list` nearest to the point, among the cities
// whose place is known, when that city lies within `within_km` of it; none otherwise.
// Latitudes and longitudes in degrees, north and east positive.
const city_place* place_near(const city_t* list, double latitude, double longitude, double within_km);

} // namespace hop
