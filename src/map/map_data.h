#pragma once
// Coastline, river and boundary data at one level of detail, as loaded from a map file.

#include <cstdint>
#include <vector>

namespace hop {

struct map_cell {
    std::int32_t polyline_count = 0;
    const std::int32_t* point_counts = nullptr;   // polyline_count counts, or null when 0
    const std::uint8_t* const* polylines = nullptr; // per polyline: 2 bytes (east, north) a point
};

struct map_level {
    std::int32_t grid_size = 0; // N: cells per side
    std::int32_t cell_size = 0; // S: units per cell side
    std::vector<map_cell> cells; // N x N, in file order (column by column, west to east)

    // Backing storage for the cells' counts, pointers and points: a few large blocks.
    std::vector<std::int32_t> count_store;
    std::vector<const std::uint8_t*> pointer_store;
    std::vector<std::uint8_t> point_store;
};

} // namespace hop
