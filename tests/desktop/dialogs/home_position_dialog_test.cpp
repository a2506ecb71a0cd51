// What the Home Position dialog makes of what is typed: coordinates, a city of the map's lists
// (whatever its letter case, blanks or underscores), nothing, or what is wrong.

#include "desktop/dialogs/home_position_dialog.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace hop {
namespace {

// Two lists: the largest cities, then a longer one that also holds a smaller Paris.
map_layers two_lists() {
    map_layers maps;
    maps.city_store[0] = {city_t{nullptr, "London", 51.5, -0.12}, city_t{nullptr, "New_York", 40.71, -74.01}};
    maps.city_store[1] = {city_t{nullptr, "Paris", 33.66, -95.56}, city_t{nullptr, "Paris", 48.86, 2.35},
                          city_t{nullptr, "Sao_Paulo", -23.55, -46.63}};
    for (std::size_t list = 0; list < 2; ++list) {
        std::vector<city_t>& store = maps.city_store[list];
        for (std::size_t i = 0; i + 1 < store.size(); ++i) store[i].next = &store[i + 1];
        maps.city_lists[list] = &store[0];
    }
    return maps;
}

TEST(HomeChoice, CoordinatesCitiesNothingOrWhy) {
    const map_layers maps = two_lists();
    struct row {
        const char* typed;
        std::optional<geo_point> home;
        const char* city;
        const char* error;
    };
    for (const row& r : std::vector<row>{
             {"51.5,-0.12", geo_point{51.5, -0.12}, "", ""},
             {" -33.87 , 151.21 ", geo_point{-33.87, 151.21}, "", ""},
             {"london", geo_point{51.5, -0.12}, "London", ""},
             {"  new   york ", geo_point{40.71, -74.01}, "New_York", ""},
             {"SAO_PAULO", geo_point{-23.55, -46.63}, "Sao_Paulo", ""},
             {"Paris", geo_point{33.66, -95.56}, "Paris", ""}, // the first of the lists that holds one
             {"", std::nullopt, "", ""},
             {"   ", std::nullopt, "", ""},
             {"Atlantis", std::nullopt, "", "No city called \"Atlantis\" is in the map's city lists"},
             {"91,0", std::nullopt, "", "Home position: latitude 91 is not within -90..90"},
             {"51.5", std::nullopt, "", "Home position: expected LAT,LON in decimal degrees, as 51.5,-0.12"},
         }) {
        SCOPED_TRACE(r.typed);
        const home_choice choice = read_home_choice(r.typed, maps);
        EXPECT_EQ(choice.error, r.error);
        EXPECT_EQ(choice.city, r.city);
        ASSERT_EQ(choice.home.has_value(), r.home.has_value());
        if (r.home) {
            EXPECT_DOUBLE_EQ(choice.home->latitude, r.home->latitude);
            EXPECT_DOUBLE_EQ(choice.home->longitude, r.home->longitude);
        }
    }
}

} // namespace
} // namespace hop
