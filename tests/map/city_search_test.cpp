/*
 * Checks that place_near finds the country of the nearest city that has a place, within a distance
 * in kilometres, and gives null otherwise. The test builds a small linked list by hand and asks
 * about points around it.
 */
#include "map/city_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hop {
namespace {

// A list linked as the loader links it; a city with an empty country has no place.
struct city_list {
    city_place_store places;
    std::vector<city_t> cities;
    city_list(const std::vector<std::tuple<const char*, double, double, const char*>>& rows) {
        // The cities are linked by address in a second loop, once the vector has stopped growing.
        // The pointers lead into this object's own members, so a copy would still point into the
        // original.
        cities.reserve(rows.size());
        for (const auto& [name, latitude, longitude, country] : rows) {
            city_t c;
            c.name = name;
            c.latitude = latitude;
            c.longitude = longitude;
            if (*country != '\0') c.place = &places.emplace_back(city_place{country, ""});
            cities.push_back(c);
        }
        for (std::size_t i = 0; i + 1 < cities.size(); ++i) cities[i].next = &cities[i + 1];
    }
    const city_t* head() const { return cities.empty() ? nullptr : &cities.front(); }
};

TEST(PlaceNear, TheNearestPlacedCityWithinTheDistance) {
    const city_list list({{"London", 51.51, -0.13, "United Kingdom"},
                          {"Paris", 48.86, 2.35, "France"},
                          {"Calais", 50.95, 1.86, ""}, // no place: passed over
                          {"Suva", -18.14, 178.44, "Fiji"},
                          {"Tokyo", 35.69, 139.69, "Japan"}});
    struct row {
        const char* what;
        double latitude, longitude, within_km;
        const char* country; // null: none
    };
    // The second point is about 150 km from London and 227 km from Paris, so London answers once
    // Calais is passed over. Suva is about 175 km away across the meridian, though the longitudes
    // differ by 358 degrees as numbers. The last point is some 54 km north of London, just over
    // its 50.
    for (const row& r : std::vector<row>{
             {"in London", 51.50, -0.12, 200, "United Kingdom"},
             {"nearer Calais than London, but Calais has no place", 50.90, 1.80, 200, "United Kingdom"},
             {"nearer Paris", 49.50, 2.30, 200, "France"},
             {"across the 180 degree meridian from Suva", -18.0, -179.9, 300, "Fiji"},
             {"mid-Atlantic: nothing within the distance", 40.0, -40.0, 200, nullptr},
             {"London just beyond a tight distance", 52.0, -0.13, 50, nullptr},
         }) {
        SCOPED_TRACE(r.what);
        const city_place* found = place_near(list.head(), r.latitude, r.longitude, r.within_km);
        if (r.country == nullptr) {
            EXPECT_EQ(found, nullptr);
        } else {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->country, r.country);
        }
    }
    // A null head is an empty list, as head() returns for no cities.
    EXPECT_EQ(place_near(nullptr, 51.5, 0.0, 1000), nullptr);
}

} // namespace
} // namespace hop
