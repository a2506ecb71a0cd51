#pragma once
// The degrees-minutes coordinates of the city and cache files, and the one test of whether a
// position read from any file lies on the earth.

#include "base/text_scanner.h"

namespace hop {

// One signed angle in degrees: "D M" with the hemisphere letter joined to the minutes, or
// "D M S" with it joined to the seconds; s or w (either case) makes it negative. Numbers
// that cannot be read count as 0.
double read_coordinate(text_scanner& in);

// True when latitude is within -90..90 and longitude within -180..180 degrees, the poles
// and the date line included; false for anything else, NaN among it.
inline bool on_the_earth(double latitude, double longitude) {
    return latitude >= -90.0 && latitude <= 90.0 && longitude >= -180.0 && longitude <= 180.0;
}

} // namespace hop
