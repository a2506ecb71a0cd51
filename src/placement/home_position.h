#pragma once
// The home position as the user gives it: "LAT,LON" in signed decimal degrees, after
// `--home` on the command line and as the "Home Position" setting keeps it. Read the same in
// every locale (a point is the decimal mark, the comma separates the two numbers).

#include <optional>
#include <string>
#include <string_view>

#include "placement/candidate.h"

namespace hop {

struct home_reading {
    std::optional<geo_point> home; // none when the text is not a home position
    std::string error;             // what is wrong, in the program's words, when none
};

// Blanks around either number are allowed, and a leading '+'; nothing else: no exponent,
// no hemisphere letters, no third number. The latitude must lie within -90..90 and the
// longitude within -180..180.
home_reading read_home_position(std::string_view text);

// The text read_home_position reads back to the same position ("51.5,-0.12").
std::string home_position_text(const geo_point& home);

} // namespace hop
