#include "map/view_state.h"

namespace hop {

map_position position_from_degrees(double longitude, double latitude) {
    const double x = (longitude + 180.0) * map_units / 360.0 + 0.5;
    const double y = (90.0 - latitude) * map_units / 180.0 + 0.5;
    return {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
}

} // namespace hop
