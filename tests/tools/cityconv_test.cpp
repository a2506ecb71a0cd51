// City file tool: the city dump reader, the chosen cities and the lines written.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "city_table.h"

namespace hop {
namespace {

TEST(CityLine, OneCityInEachHemisphere) {
    struct row {
        city_row_t city;
        const char* line;
    };
    const row rows[] = {
        {{"Abu Dhabi", 24.46667, 54.36667, 0}, "Abu_Dhabi 24 28N 54 22E\n"},
        {{"New York City", 40.71427, -74.00597, 0}, "New_York_City 40 43N 74 0W\n"},
        {{"Sydney", -33.86785, 151.20732, 0}, "Sydney 33 52S 151 12E\n"},
        {{"Buenos Aires", -34.61315, -58.37723, 0}, "Buenos_Aires 34 37S 58 23W\n"},
        {{"Quito", -0.22985, -78.52495, 0}, "Quito 0 14S 78 31W\n"},  // south by less than a degree
        {{"Accra", 5.55602, -0.1969, 0}, "Accra 5 33N 0 12W\n"},      // west by less than a degree
        {{"Edge", 10.99999, 179.9999, 0}, "Edge 11 0N 180 0E\n"},     // minutes carry into degrees
        {{"Null Island", -0.001, 0.0, 0}, "Null_Island 0 0N 0 0E\n"}, // rounds to zero: no sign
        {{"Tórshavn", 62.0, -6.8, 0}, ""},                            // not plain ASCII
    };
    for (const row& r : rows) EXPECT_EQ(format_city_line(r.city), r.line) << r.city.name;
}

// The country and the region follow the longitude as tokens; a region without a country, or
// a name that is no token, is left out.
TEST(CityLine, CountryAndRegionAfterThePosition) {
    struct row {
        const char* country;
        const char* region;
        const char* line;
    };
    const row rows[] = {
        {"United States", "Missouri", "Springfield 37 13N 93 18W United_States Missouri\n"},
        {"United States", "", "Springfield 37 13N 93 18W United_States\n"},
        {"", "Missouri", "Springfield 37 13N 93 18W\n"},
        {"C\xc3\xb4te d'Ivoire", "Missouri", "Springfield 37 13N 93 18W\n"},
        {"United States", "  ", "Springfield 37 13N 93 18W United_States\n"},
    };
    for (const row& r : rows) {
        const city_row_t city{"Springfield", 37.21533, -93.29824, 0, r.country, r.region};
        EXPECT_EQ(format_city_line(city), r.line) << r.country << "/" << r.region;
    }
}

TEST(CityLine, NameTokens) {
    struct row {
        const char* name;
        std::string token;
    };
    const row rows[] = {
        {"Abu Dhabi", "Abu_Dhabi"},
        {"  Le Havre ", "Le_Havre"},
        {"Xi'an", "Xi'an"},
        {"Tab\there", ""},
        {"   ", ""},
        {"", ""},
        {"S\xc3\xa3o Paulo", ""},
        {"Llanfairpwllgwyngyllgogerychwyrndrobwllllantysiliogogogoch Llanfairpwllgwyngyllgogery",
         "Llanfairpwllgwyngyllgogerychwyrndrobwllllantysiliogogogoch_Llanfairpwllgwyngyllgoge"},
    };
    for (const row& r : rows) EXPECT_EQ(city_name_token(r.name), r.token) << r.name;
    EXPECT_EQ(city_name_token(rows[7].name).size(), max_city_name);
}

TEST(CityDump, ReadsRowsAfterTheHeader) {
    const std::string text =
        "name\tlatitude\tlongitude\tpopulation\r\n"
        "Shanghai\t31.22222\t121.45806\t22315474\r\n"
        "\n"
        "Ushuaia\t-54.8\t-68.3\t58028"; // no line end at the end
    const city_table_t t = parse_city_tsv(text.data(), text.size());
    ASSERT_EQ(t.error, "");
    ASSERT_EQ(t.rows.size(), 2u);
    EXPECT_EQ(t.rows[0].name, "Shanghai");
    EXPECT_DOUBLE_EQ(t.rows[0].lat, 31.22222);
    EXPECT_DOUBLE_EQ(t.rows[0].lon, 121.45806);
    EXPECT_EQ(t.rows[0].population, 22315474);
    EXPECT_EQ(t.rows[1].name, "Ushuaia");
    EXPECT_EQ(t.rows[1].population, 58028);
    EXPECT_EQ(t.rows[1].country, "");

    // Six fields: the country and the region, either of which may be empty.
    const std::string six = "Springfield\t37.2\t-93.3\t166810\tUnited States\tMissouri\nLyon\t45.7\t4.8\t1\tFrance\t\n";
    const city_table_t u = parse_city_tsv(six.data(), six.size());
    ASSERT_EQ(u.error, "");
    ASSERT_EQ(u.rows.size(), 2u);
    EXPECT_EQ(u.rows[0].country, "United States");
    EXPECT_EQ(u.rows[0].region, "Missouri");
    EXPECT_EQ(u.rows[1].country, "France");
    EXPECT_EQ(u.rows[1].region, "");
}

TEST(CityDump, StopsAtTheFirstBadLine) {
    struct row {
        const char* text;
        std::size_t line;
    };
    const row rows[] = {
        {"A\t1\t2\t3\nB\t1\t2\n", 2},             // three fields
        {"A\t1\t2\t3\t4\n", 1},                   // five fields
        {"A\t1\t2\t3\t4\t5\t6\n", 1},             // seven fields
        {"A\t1\t2\t3\nname\tlat\tlon\tpop\n", 2}, // a header only opens the file
        {"A\t91\t2\t3\n", 1},                     // latitude past the pole
        {"A\t1\t-180.5\t3\n", 1},                 // longitude out of range
        {"A\t1\t2\t-3\n", 1},                     // negative population
        {"A\t1\t2\t3.5\n", 1},                    // not a whole number
        {"A\tnan\t2\t3\n", 1},
        {"A\t\t2\t3\n", 1},                     // empty latitude
        {"A\t1 \t2\t3\n", 1},                   // junk after the number
        {"A\t1\t2\t99999999999999999999\n", 1}, // too large
    };
    for (const row& r : rows) {
        const std::string text = r.text;
        const city_table_t t = parse_city_tsv(text.data(), text.size());
        EXPECT_NE(t.error, "") << r.text;
        EXPECT_EQ(t.error_line, r.line) << r.text;
    }
}

std::vector<std::string> names(const std::vector<city_row_t>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.name);
    return out;
}

TEST(CitySelection, LargestFirstWithRoomBetween) {
    const std::vector<city_row_t> rows = {
        {"Small", 10, 10, 100},         {"Big", 10.5, 10.5, 1000}, // Small is within 1 degree of it
        {"Apart", 12, 10, 50},                                     // 1.5 degrees north of Big
        {"East", 10, 179.6, 900},       {"West", 10, -179.8, 800}, // 0.6 degrees from East across the seam
        {"Far West", 10, -178.9, 700},                             // 1.5 degrees from East
        {"S\xc3\xa3o", -20, -40, 5000},                            // largest, but its name cannot be written
        {"Twin", 10, 10.5, 1000},                                  // as big as Big and beside it: input order decides
    };
    EXPECT_EQ(names(select_cities(rows, {10, 1.0})), (std::vector<std::string>{"Big", "East", "Far West", "Apart"}));
    EXPECT_EQ(names(select_cities(rows, {2, 1.0})), (std::vector<std::string>{"Big", "East"}));
    EXPECT_EQ(names(select_cities(rows, {10, 0.0})),
              (std::vector<std::string>{"Big", "Twin", "East", "West", "Far West", "Small", "Apart"}));
}

TEST(CitySelection, SpacingHoldsForEveryPairAcrossTheSeam) {
    // A dense band of cities around the seam and the poles; no two chosen may be closer than
    // the spacing in both directions, whatever bucket they fell in.
    std::vector<city_row_t> rows;
    for (int k = 0; k < 4000; ++k) {
        const double lon = -180 + std::fmod(k * 7.31, 360.0);
        const double lat = -90 + std::fmod(k * 3.77, 180.0);
        rows.push_back({"C" + std::to_string(k), lat, lon, 4000 - k});
    }
    for (double spacing : {0.7, 7.0, 200.0}) {
        const std::vector<city_row_t> chosen = select_cities(rows, {4000, spacing});
        ASSERT_FALSE(chosen.empty());
        for (std::size_t a = 0; a < chosen.size(); ++a) {
            for (std::size_t b = a + 1; b < chosen.size(); ++b) {
                double dlon = std::fabs(chosen[a].lon - chosen[b].lon);
                if (dlon > 180) dlon = 360 - dlon;
                ASSERT_FALSE(dlon < spacing && std::fabs(chosen[a].lat - chosen[b].lat) < spacing)
                    << chosen[a].name << " and " << chosen[b].name << " at spacing " << spacing;
            }
        }
    }
}

} // namespace
} // namespace hop
