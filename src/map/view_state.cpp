/*
 * Turns degrees into map units: longitude 0, latitude 0 gives 32768, 32768.
 */
#include "map/view_state.h"

#include "base/truncate.h"

namespace hop {

map_position position_from_degrees(double longitude, double latitude) {
    return {round_half((longitude + 180.0) * map_units / 360.0), round_half((90.0 - latitude) * map_units / 180.0)};
}

} // namespace hop
