#pragma once
// Loading the three city lists. A city file holds one city a line: the name (one token,
// underscores for blanks), the latitude and the longitude in degrees-minutes form, then,
// where known, the country and the region as tokens of the same kind; the rest of the line
// is ignored.

#include <string>

#include "base/file_bytes.h"
#include "map/cities.h"
#include "map/coordinate.h"
#include "map/load_progress.h"
#include "map/map_layers.h"
#include "map/view_state.h"

namespace hop {

inline constexpr std::size_t city_name_max = 83;
// The largest city file read: room for a few million cities, some two hundred times the
// largest list shipped.
inline constexpr std::uint64_t city_file_limit = 64 * mebibyte;

enum class city_read_status {
    city,          // one city read into the record
    end_of_file,   // nothing left
    bad_coordinate // a city whose latitude is outside -90..90 or longitude outside -180..180
};

// Reads the next city from in. A name, country or region longer than 83 characters is cut
// to 83. The record's next field is left as none; its place is one of `places` (added there
// when new), or none without a country or without `places`.
city_read_status read_city(text_scanner& in, city_t& city, city_place_store* places = nullptr);

// Parses a whole city file into cities, in file order, linked through next, their places in
// `places` (emptied first) when given. Returns the number of lines skipped for bad
// coordinates.
int read_city_list(const char* data, std::size_t size, std::vector<city_t>& cities, city_place_store* places = nullptr);

// Loads the city files the loaded map levels call for (from folder, data_directory()/maps by
// default) into maps.city_lists, with the places of the lists maps.keep_city_places marks; a
// file that cannot be read lowers the view's zoom_limit_level to the level below it (never
// below Low) and stops. Each such file is told by its path: a missing one ("Can't find city
// file PATH. The map does not zoom in past its Low level without it."), one that is not a
// regular file, cannot be read or is over city_file_limit.
void load_cities(map_layers& maps, shared_view& view, load_progress& progress);
void load_cities(map_layers& maps, shared_view& view, load_progress& progress, const std::string& folder);

} // namespace hop
