#pragma once
// A grid of map cells being filled with polylines, and the binary map file made from it.
//
// The grid has N x N cells of S units a side; N x S units span 360 degrees of longitude from
// 180 degrees west and 180 degrees of latitude from 90 degrees south. A point is stored as
// (east, north) bytes counted from its cell's south-west corner, so S is at most 256.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "gmt_dump.h"

namespace hop {

struct cell_point_t {
    std::uint8_t east = 0;
    std::uint8_t north = 0;
    friend bool operator==(const cell_point_t&, const cell_point_t&) = default;
};

using cell_polyline = std::vector<cell_point_t>;

struct map_grid_t {
    std::int32_t grid_size = 0; // N
    std::int32_t cell_size = 0; // S
    // N x N cells, record k = i x N + j for column i (west to east) and row j (south to north).
    std::vector<std::vector<cell_polyline>> cells;
};

// An empty grid; grid_size must be at least 1 and cell_size 1 .. 256.
map_grid_t make_grid(std::int32_t grid_size, std::int32_t cell_size);

// Cuts the polyline at every cell edge and adds the pieces to their cells. A step of more than
// half the world in longitude is taken as crossing the 180 degree seam the short way round.
// Points that round to the point before them are dropped and pieces left with fewer than two
// points are not stored.
void add_polyline(map_grid_t& grid, std::span<const geo_point> line);

// Joins, within each cell, polylines that start where another ends into one, so lines the
// source split (GMT cuts them at its own bin edges) are stored and drawn whole.
void join_polylines(map_grid_t& grid);

// The map file: big-endian 32-bit N and S, then every cell record in order: the polyline
// count, each polyline's point count, then the points as (east, north) byte pairs.
std::vector<std::uint8_t> encode_map_file(const map_grid_t& grid);

struct map_file_summary_t {
    std::int32_t grid_size = 0;
    std::int32_t cell_size = 0;
    std::size_t cells_with_lines = 0;
    std::size_t polylines = 0;
    std::size_t points = 0;
    std::size_t trailing_bytes = 0; // bytes after the last cell record
    std::string error;              // empty when every record was complete
};

// Walks a map file held in memory, checking that every count is in range and every record is
// complete, and fills grid when given one.
map_file_summary_t decode_map_file(const std::uint8_t* data, std::size_t size, map_grid_t* grid = nullptr);

} // namespace hop
