#pragma once
// Cities for the map: reading the tab-separated dump of a city data set, choosing the cities of
// each list, and writing the lines of a city file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hop {

struct city_row_t {
    std::string name;
    double lat = 0; // degrees, north positive
    double lon = 0; // degrees, east positive
    std::int64_t population = 0;
    std::string country{}; // the country's name; empty when not known
    std::string region{};  // the region's name within it; empty when not known
};

struct city_table_t {
    std::vector<city_row_t> rows; // in input order
    std::string error;            // empty when every line was read
    std::size_t error_line = 0;   // 1-based line of the first bad line
};

// Reads "name<TAB>latitude<TAB>longitude<TAB>population" lines, each optionally followed by
// "<TAB>country<TAB>region" (either may be empty). A first line starting with "name<TAB>" is a
// header and skipped, as are blank lines. A line with another number of
// fields, a number that does not parse, a coordinate out of range or a negative population
// stops reading with an error.
city_table_t parse_city_tsv(const char* data, std::size_t size);

constexpr std::size_t max_city_name = 83;

// The name as one token of a city file: blanks become underscores, leading and trailing
// blanks are dropped, and it is cut to max_city_name characters. Empty when the name holds a
// character other than printable ASCII and blanks, or nothing else.
std::string city_name_token(std::string_view name);

// An angle in the degrees-minutes form of city files: "24 28N" for 24.4667 with letters 'N'
// and 'S'. The angle is rounded to whole minutes; zero takes the positive letter.
std::string format_coordinate(double degrees, char positive, char negative);

// One city file line: "Abu_Dhabi 24 28N 54 22E\n", then, after the longitude, the country
// and the region as tokens of the same kind when known ("Springfield 37 13N 93 18W
// United_States Missouri\n"); a region goes only behind a country. Empty when the name is
// unusable.
std::string format_city_line(const city_row_t& city);

struct selection_t {
    std::size_t limit = 0; // most cities in the list
    double spacing = 0;    // degrees: no two chosen cities closer in both latitude and longitude
};

// The largest cities first, each taken unless a larger chosen city lies within the spacing
// (longitude measured the short way round the 180 degree seam) or its name is unusable; stops
// at the limit. Equal populations keep their input order.
std::vector<city_row_t> select_cities(const std::vector<city_row_t>& rows, selection_t how);

} // namespace hop
