#pragma once
// Coastline, river and boundary data at one level of detail, as loaded from a map file.
//
// The level is held in four flat blocks rather than a record per cell: an index per cell
// into the polylines, an index per polyline into the points, and the points themselves, in
// file order. A High level of 65,536 cells, most of them empty, then costs 4 bytes a cell.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hop {

// One cell's polylines: polyline_count of them, from first_polyline on.
struct map_cell {
    std::int32_t polyline_count = 0;
    std::uint32_t first_polyline = 0;
};

struct map_level {
    std::int32_t grid_size = 0; // N: cells per side
    std::int32_t cell_size = 0; // S: units per cell side

    // N x N + 1 entries: cell k (file order, column by column, west to east) holds polylines
    // cell_starts[k] to cell_starts[k + 1] - 1. Empty until a file loaded.
    std::vector<std::uint32_t> cell_starts;
    // One entry per polyline, and one past the last: polyline p's points are the bytes
    // point_starts[p] to point_starts[p + 1] - 1 of point_store.
    std::vector<std::uint32_t> point_starts;
    // Every point, 2 bytes (east, north), polylines back to back in file order.
    std::vector<std::uint8_t> point_store;

    std::size_t cell_count() const { return cell_starts.empty() ? 0 : cell_starts.size() - 1; }
    std::size_t polyline_total() const { return point_starts.empty() ? 0 : point_starts.size() - 1; }

    // 1 when the blocks fit together: N x N cells, every index in range and none going back.
    bool consistent() const;

    // The accessors below expect a consistent level and an index in range.
    map_cell cell(std::size_t k) const {
        return {static_cast<std::int32_t>(cell_starts[k + 1] - cell_starts[k]), cell_starts[k]};
    }
    std::int32_t point_count(std::size_t polyline) const {
        return static_cast<std::int32_t>((point_starts[polyline + 1] - point_starts[polyline]) / 2);
    }
    const std::uint8_t* points(std::size_t polyline) const { return point_store.data() + point_starts[polyline]; }
};

inline bool map_level::consistent() const {
    if (grid_size <= 0) return false;
    const std::size_t n = static_cast<std::size_t>(grid_size);
    if (cell_starts.size() != n * n + 1 || point_starts.empty()) return false;
    if (cell_starts.front() != 0 || cell_starts.back() != polyline_total()) return false;
    for (std::size_t k = 1; k < cell_starts.size(); ++k)
        if (cell_starts[k] < cell_starts[k - 1]) return false;
    if (point_starts.front() != 0 || point_starts.back() > point_store.size()) return false;
    for (std::size_t p = 1; p < point_starts.size(); ++p)
        if (point_starts[p] < point_starts[p - 1] || (point_starts[p] - point_starts[p - 1]) % 2 != 0) return false;
    return true;
}

} // namespace hop
