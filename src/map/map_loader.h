#pragma once
// Loading the coastline, river and boundary files at the three levels of detail.
//
// A map file is big-endian: grid size N, cell size S, then N x N cell records column by
// column (west to east; south to north within a column). A cell is a polyline count P, P point
// counts, then the polylines' points as (east, north) byte pairs.

#include <cstdint>
#include <span>
#include <string>

#include "base/file_bytes.h"
#include "map/load_progress.h"
#include "map/map_data.h"
#include "map/map_layers.h"
#include "map/view_state.h"

namespace hop {

inline constexpr int map_grid_sizes[3] = {4, 32, 256};
inline constexpr const char* map_level_names[3] = {"Low", "Medium", "High"};

enum class map_file_status {
    loaded,     // the whole file was read
    missing,    // no file of that name
    unreadable, // not a regular file, not opened or read, or its header is short or bad
    too_large,  // over map_file_limit
    damaged,    // counts that run past the end of the file, or negative counts
    no_memory,
    wrong_grid, // the first word is not the expected grid size: the program must end
};

// The largest map file read: some hundred times the largest file shipped.
inline constexpr std::uint64_t map_file_limit = 256 * mebibyte;
// Points are byte offsets within a cell, so a cell spans 1 to 256 units.
inline constexpr std::int32_t max_cell_size = 256;

// Parses a whole map file held in bytes. Reports the progress range and steps; shows no
// message. On any status but loaded the level is left empty.
map_file_status read_map_bytes(std::span<const std::uint8_t> bytes, std::int32_t expected_grid, map_level& level,
                               load_progress& progress);

// Reads the file at path into level. A wrong grid size shows "Wrong data in file %s".
map_file_status read_map_file(const std::string& path, std::int32_t expected_grid, map_level& level,
                              load_progress& progress);

enum class map_load_status {
    loaded,      // the Low level at least; zoom_limit_level says how far the rest got
    wrong_data,  // a file had the wrong grid size: end the program (exit status 0)
    no_low_level // a Low level file failed: the map cannot be drawn, end the program
};

// Loads the nine files from folder (data_directory()/maps by default) level by level into
// maps, stops at the first file that fails, and sets the view's zoom_limit_level: 3 when all
// loaded, else the last level that loaded. Every failure the user must know of has been shown
// when this returns: any failure of a Low level file, and above Low any but a missing file.
map_load_status load_map_data(map_layers& maps, shared_view& view, load_progress& progress);
map_load_status load_map_data(map_layers& maps, shared_view& view, load_progress& progress, const std::string& folder);

// The folder the map and city files are read from.
std::string maps_folder();

} // namespace hop
