#pragma once
// Correcting the position of one hop by hand: reading its location text back into fields,
// checking what is typed into them, the texts of a city's position, and the correction
// itself, appended to the update cache and added to the location table at once.

#include <optional>
#include <string>
#include <string_view>

#include "location/location_table.h"

namespace hop {

// A coordinate field holds at most this many characters.
inline constexpr std::size_t coordinate_field_chars = 9;
// An update-cache line, its line end excluded, is at most this long (what the reader takes).
inline constexpr std::size_t update_line_max = 254;

enum class coordinate_axis { latitude, longitude };

// A hop's location text ("%8.2f° %s, %8.2f° %s") read back: the two halves as shown (split
// at the comma), the two magnitudes as they go into the fields, and the hemispheres.
struct shown_location {
    std::string latitude_half;  // "   37.87° South"
    std::string longitude_half; // "  145.14° East"
    std::string latitude;       // "37.87"
    std::string longitude;      // "145.14"
    bool north = true;
    bool east = true;
};

// None for "Unresolved" and for any text not of that form (a trace file may hold anything).
// The degree sign may be UTF-8 or the single byte 0xB0.
std::optional<shown_location> parse_location_text(std::string_view text);

// Whether a coordinate field may hold `text`: at most coordinate_field_chars characters, each
// a decimal digit or '.', at most one '.', and a value of at most 90 (latitude) or 180
// (longitude). An empty text passes (value 0).
bool check_coordinate_field(std::string_view text, coordinate_axis axis);

// The text a coordinate field gives for the question and the update cache: the field's text,
// or "0" when it holds no digit (emptied, or a lone '.'), so the line keeps all its fields.
std::string coordinate_text(std::string_view field);

// A city's position as the correction takes it: each magnitude cut toward zero to hundredths
// (not rounded) and formatted "%5.2f", so values below 10 begin with a blank. The cut is made
// on the shortest decimal form of the value, so that 151.2 stays 151.20 where multiplying by
// 100 in binary would give 151.19.
struct position_texts {
    std::string latitude;
    const char* latitude_word = north_word; // "North" or "South"
    std::string longitude;
    const char* longitude_word = east_word; // "East" or "West"
};
position_texts city_position_texts(double latitude, double longitude);
// One magnitude, cut and formatted as above.
std::string cut_hundredths(double magnitude);

// "Are you sure you want to set HOST to LAT° WORD LON° WORD?"
std::string override_question(std::string_view host, const position_texts& p);

// The host name as one update-cache token: every blank, tab, line end and other control
// character becomes '_' (the name is kept for reading only; resolution never uses it), an
// empty name becomes `address`, and a name too long for the line is cut at a character
// boundary so the line stays within update_line_max.
std::string update_cache_name(std::string_view name, std::string_view address, const position_texts& p);

// "ADDRESS NAME LAT l LON l\n", one token a field, letters 'n'/'s' and 'e'/'w'; an IPv6
// address is written as the name of its /128 prefix ("...8.b.d.0.1.0.0.2.ip6.arpa",
// ip6_prefix.h). None when the address is neither a dotted IPv4 address nor IPv6 text, or a
// magnitude is not a number on the earth.
std::optional<std::string> update_cache_line(std::string_view address, std::string_view name, const position_texts& p);

enum class correction_status {
    written,      // appended to the update cache and added to the table
    not_appended, // the table took it; the update cache could not be written (see message)
    refused,      // nothing changed: a bad address or position (see message)
};

struct correction_result {
    correction_status status = correction_status::refused;
    std::string message; // what the user is told; empty when written
};

// write_update_entry: appends the line to the user's update cache at `cache_path` (the file
// and its folder are made when missing, for the user alone; a last line without its line end
// gets one first, so the new line is not read as part of it) and adds the correction to
// `table` at once as cache_file::correction, replacing an entry for the same address. The
// file is appended to only when it is a regular file of the user's own with no other name, in
// a folder of the user's own, and never through a symbolic link (own_file.h); otherwise, or
// when `cache_path` is empty, the message says why, and the table takes the correction all
// the same.
correction_result write_update_entry(location_table& table, const std::string& cache_path, std::string_view host,
                                     std::string_view address, const position_texts& p);

} // namespace hop
