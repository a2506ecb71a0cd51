#pragma once
// Cities drawn on the map, in file order within each of the three lists.

#include <cstdint>
#include <string>

namespace hop {

struct city_t {
    city_t* next = nullptr;
    std::string name;          // at most 83 characters, underscores kept
    double latitude = 0;       // degrees, north positive
    double longitude = 0;      // degrees, east positive
    std::int32_t x = 0, y = 0; // map position
};

} // namespace hop
