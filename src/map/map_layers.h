#pragma once
// The map data as loaded at start-up: coastlines, rivers and boundaries at the three levels of
// detail, and the three city lists. Filled once by load_map_data and load_cities before
// anything draws, and only read after that, so the threads share it without a lock.

#include <array>
#include <vector>

#include "map/cities.h"
#include "map/map_data.h"

namespace hop {

struct map_layers {
    std::array<map_level, 3> coastline_levels;
    std::array<map_level, 3> river_levels;
    std::array<map_level, 3> boundary_levels;
    std::array<city_t*, 3> city_lists{};
    // Owns the cities that city_lists link, one block a list (filled once by load_cities).
    std::array<std::vector<city_t>, 3> city_store;
    // The countries and regions the cities of each list point to, read for the lists marked
    // in keep_city_places: by default the second, the one the location dialog offers. The
    // other lists' cities have no place; reading the places of every list would cost the
    // start-up a fifth more time for names nothing shows.
    std::array<city_place_store, 3> city_places;
    std::array<bool, 3> keep_city_places{false, true, false};
};

} // namespace hop
