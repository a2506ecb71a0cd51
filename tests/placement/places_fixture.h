#pragma once
// Places the placement tests put hops at, and points at a chosen distance along the equator
// (where a degree of longitude is the same length everywhere), to stand a candidate just
// inside, at and just past an allowance.

#include <numbers>
#include <string>

#include "map/geometry.h"
#include "placement/candidate.h"

namespace hop::test {

inline constexpr geo_point london{51.5074, -0.1278};
inline constexpr geo_point reading{51.4543, -0.9781}; // about 60 km west of London
inline constexpr geo_point paris{48.8566, 2.3522};    // about 344 km from London
inline constexpr geo_point sydney{-33.8688, 151.2093};

inline geo_point east_on_equator(double km) { return {0.0, km / (earth_mean_radius_km * std::numbers::pi / 180.0)}; }

inline candidate make_candidate(candidate_source source, geo_point at, std::string place = {}, std::string code = {}) {
    candidate c;
    c.source = source;
    c.confidence = confidence_of(source);
    c.at = at;
    c.place = std::move(place);
    c.code = std::move(code);
    return c;
}

} // namespace hop::test
