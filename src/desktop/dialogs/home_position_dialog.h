#pragma once
// The "Home Position" setting's small dialog: where the traces are sent from, typed as a city
// of the map's city lists or as coordinates "LAT,LON" in decimal degrees.

#include <optional>
#include <string>
#include <string_view>

#include "map/map_layers.h"
#include "placement/candidate.h"

class QWidget;

namespace hop {

struct home_choice {
    std::optional<geo_point> home; // none: no home position (an empty text), or an error
    std::string city;              // the city's name as the list has it, when a city was named
    std::string error;             // what is wrong, in the program's words
};

// Reads what the user typed: empty is no home position; "LAT,LON" the coordinates; anything
// else the name of a city of `maps` (letter case, blanks and underscores alike), the first of
// its lists that holds one.
home_choice read_home_choice(std::string_view text, const map_layers& maps);

// Asks for the home position, starting from `current` (the setting's text). Gives the new
// setting's text ("" for none), or none when the user cancelled. A text that names no place
// is told and asked again.
std::optional<std::string> ask_home_position(QWidget* owner, const std::string& current, const map_layers& maps);

} // namespace hop
