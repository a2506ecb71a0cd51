#pragma once
// The location text of a hop: "%8.2f%c %s, %8.2f%c %s" with the degree sign after each
// magnitude, for example "   37.87° South,   145.14° East".

#include <cstddef>
#include <string>

#include "location/location_table.h"

namespace hop {

// U+00B0 in UTF-8.
inline constexpr const char* degree_sign = "\xC2\xB0";
inline constexpr std::size_t max_location_text = 59;

// Formatted without regard to the process locale: the decimal mark is always '.'.
std::string location_text(const entry_t& e);
// Its length in characters; the degree sign counts as one.
std::size_t location_text_length(const entry_t& e);

} // namespace hop
