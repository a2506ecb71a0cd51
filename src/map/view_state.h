#pragma once
// The one program-wide record of what the map shows and how, the busy flags and the
// loaded map data; and map positions, the integer earth coordinate of hops and cities.

#include <array>
#include <cstdint>
#include <vector>

#include "map/cities.h"
#include "map/map_data.h"
#include "base/shared_int.h"
#include "platform/drawing_surface.h"

namespace hop {

struct trace_t;

// Map position: x = 0 at 180 degrees west growing east, y = 0 at 90 degrees north growing
// south, 65536 units per 360 degrees of longitude and per 180 degrees of latitude.
struct map_position {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const map_position&, const map_position&) = default;
};

constexpr std::int32_t map_units = 256 * 256;

// Degrees east and north positive; each coordinate rounded by adding 0.5 and truncating.
map_position position_from_degrees(double longitude, double latitude);

constexpr std::int32_t default_world_width = 831;
constexpr std::int32_t default_world_height = 572;

struct view_state {
    std::array<map_level, 3> coastline_levels;
    std::array<map_level, 3> river_levels;
    std::array<map_level, 3> boundary_levels;
    std::array<city_t*, 3> city_lists{};
    // Owns the cities that city_lists link, one block a list (filled once by load_cities).
    std::array<std::vector<city_t>, 3> city_store;

    shared_int globe_mode;
    shared_int rotating;
    shared_int tracing;
    shared_int opening_file;
    shared_int wraps;
    shared_int show_cities;
    shared_int show_coastlines;
    shared_int show_boundaries;
    shared_int show_rivers;
    shared_int use_loc_records;
    shared_int world_width;
    shared_int world_height;
    shared_int visible_width;
    shared_int visible_height;
    shared_int client_width;
    shared_int client_height;
    shared_int lon_offset;
    shared_int lat_offset;
    shared_int zoom;
    shared_int detail_level;
    shared_int zoom_limit_level;
    shared_int globe_radius;
    shared_int view_left;
    shared_int view_top;
    shared_int view_right;
    shared_int view_bottom;

    drawing_surface* draw_dc = nullptr;
    pen_t river_pen, coast_pen, boundary_pen, city_pen;
    brush_t city_brush;
    pen_t route_pen;
    brush_t hop_brush;
    pen_t hop_pen;

    shared_int trace_count;
    std::atomic<trace_t*> current_trace{nullptr};
};

} // namespace hop
