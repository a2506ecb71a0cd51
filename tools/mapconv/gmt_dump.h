#pragma once
// Reader for the multisegment text that `gmt coast ... -M` writes: a line starting with '>'
// opens a new polyline, every other line holds "longitude latitude" in degrees.

#include <cstddef>
#include <string>
#include <vector>

namespace hop {

struct geo_point {
    double lon = 0; // degrees east, normalised to -180 .. 180
    double lat = 0; // degrees north, -90 .. 90
};

using geo_polyline = std::vector<geo_point>;

struct gmt_dump_t {
    std::vector<geo_polyline> polylines; // in file order; segments without points are dropped
    std::string error;                   // empty when the whole buffer was read
    std::size_t error_line = 0;          // 1-based line of the first bad record
};

// Parses a dump held in memory. Lines starting with '#' and blank lines are skipped; points
// before the first '>' form a polyline of their own. Longitudes from -360 to 360 are accepted
// and brought into -180 .. 180 (180 stays 180); anything else stops parsing with an error.
gmt_dump_t parse_gmt_dump(const char* data, std::size_t size);

} // namespace hop
