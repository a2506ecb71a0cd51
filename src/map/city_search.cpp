#include "map/city_search.h"

#include <cmath>
#include <numbers>

#include "map/geometry.h"

namespace hop {

const city_place* place_near(const city_t* list, double latitude, double longitude, double within_km) {
    // The nearest city by a flat measure (degrees of longitude shrunk by the latitude's
    // cosine), which orders cities near the point as the sphere does; the winner's true
    // distance then decides.
    const double shrink = std::cos(latitude * std::numbers::pi / 180.0);
    const city_t* best = nullptr;
    double best_measure = 0;
    for (const city_t* c = list; c != nullptr; c = c->next) {
        if (c->place == nullptr) continue;
        const double dlat = c->latitude - latitude;
        double dlon = std::fabs(c->longitude - longitude);
        if (dlon > 180.0) dlon = 360.0 - dlon; // across the 180° meridian
        const double measure = dlat * dlat + (dlon * shrink) * (dlon * shrink);
        if (best == nullptr || measure < best_measure) {
            best = c;
            best_measure = measure;
        }
    }
    if (best == nullptr || great_circle_km(latitude, longitude, best->latitude, best->longitude) > within_km)
        return nullptr;
    return best->place;
}

} // namespace hop
