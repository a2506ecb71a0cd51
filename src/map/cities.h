#pragma once
// Cities drawn on the map, in file order within each of the three lists.

#include <cstdint>
#include <deque>
#include <string>

namespace hop {

// Where a city lies beyond its position: its country and the region within it, as its city file
// names them (underscores kept; the region may be empty). One record serves all the cities
// of a list that name the same two.
struct city_place {
    std::string country;
    std::string region;
};

// The places of one list, in a block that keeps each record where it is while it grows.
using city_place_store = std::deque<city_place>;

struct city_t {
    city_t* next = nullptr;
    std::string name;                  // at most 83 characters, underscores kept
    double latitude = 0;               // degrees, north positive
    double longitude = 0;              // degrees, east positive
    std::int32_t x = 0, y = 0;         // map position
    const city_place* place = nullptr; // none when the file names no country
};

} // namespace hop
