#pragma once
// The degrees-minutes coordinates of the city and cache files.

#include "base/text_scanner.h"

namespace hop {

// One signed angle in degrees: "D M" with the hemisphere letter joined to the minutes, or
// "D M S" with it joined to the seconds; s or w (either case) makes it negative. Numbers
// that cannot be read count as 0.
double read_coordinate(text_scanner& in);

} // namespace hop
