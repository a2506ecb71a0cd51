// The places tool: the airport list read from its JSON, the city files' positions, and the
// dictionary the hints read back.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hints/name_hints.h"
#include "places_dictionary.h"

namespace {

using namespace hop::hintsdict;

const char* const airports_json = R"json([
  {"iata_code": "LHR", "type": "large_airport", "iso_country": "GB", "iso_region": "GB-ENG",
   "municipality": "London", "latitude_deg": "51.4706", "longitude_deg": "-0.461941"},
  {"iata_code": "SJO", "type": "medium_airport", "iso_country": "CR", "iso_region": "CR-A",
   "municipality": "San Jos\u00e9 (Alajuela)", "latitude_deg": "9.99386", "longitude_deg": "-84.2088"},
  {"iata_code": "", "type": "large_airport", "iso_country": "GB", "iso_region": "GB-ENG",
   "municipality": "Nowhere", "latitude_deg": "51", "longitude_deg": "0"},
  {"iata_code": "XXA", "type": "small_airport", "iso_country": "GB", "iso_region": "GB-ENG",
   "municipality": "Small", "latitude_deg": "51", "longitude_deg": "0"},
  {"iata_code": "XXB", "type": "heliport", "iso_country": "GB", "iso_region": "GB-ENG",
   "municipality": "Pad", "latitude_deg": "51", "longitude_deg": "0"},
  {"iata_code": "XXC", "type": "large_airport", "iso_country": "GB", "iso_region": "GB-ENG",
   "municipality": "Off", "latitude_deg": "95", "longitude_deg": "0"},
  {"iata_code": "SJO", "type": "large_airport", "iso_country": "US", "iso_region": "US-CA",
   "municipality": "Quote \"and\" back\\slash", "latitude_deg": "37", "longitude_deg": "-121"}
])json";

TEST(HintsDict, AirportsWithACodeAPositionAndAServiceAreRead) {
    std::string error;
    const auto airports = read_airports(airports_json, error);
    EXPECT_EQ(error, "");
    // Both SJO records count here, in list order; the reader leaves duplicates for a later step to
    // settle.
    ASSERT_EQ(airports.size(), 3u);
    EXPECT_EQ(airports[0].iata, "LHR");
    EXPECT_DOUBLE_EQ(airports[0].longitude, -0.461941);
    EXPECT_EQ(airports[1].municipality, "San Jos\xc3\xa9 (Alajuela)");
    EXPECT_EQ(airports[2].municipality, "Quote \"and\" back\\slash");
}

TEST(HintsDict, AMalformedListSaysWhereAndGivesNothing) {
    for (const char* json :
         {"", "{}", "[{\"a\": 1}]", "[{\"a\": \"b\"", "[{\"a\": \"b\"}] x", "[{\"a\": \"\\u12\"}]"}) {
        std::string error;
        EXPECT_TRUE(read_airports(json, error).empty()) << json;
        EXPECT_THAT(error, testing::HasSubstr("at byte")) << json;
    }
}

TEST(HintsDict, TheDictionaryReadsBackIntoTheHints) {
    std::string error;
    const auto airports = read_airports(airports_json, error);
    const auto major = read_city_file("London 51 30N 0 7W\n");
    // The line at 91 degrees north is dropped and the lines before it stay.
    const auto all = read_city_file("London 51 30N 0 7W\nBuenos_Aires 34 37S 58 23W\nBad 91 0N 0 0E\n");
    ASSERT_EQ(all.size(), 2u);
    // South and west come out negative, with the minutes as sixtieths: 34 37S is about -34.617.
    EXPECT_DOUBLE_EQ(all[1].latitude, -(34 + 37 / 60.0));
    EXPECT_DOUBLE_EQ(all[1].longitude, -(58 + 23 / 60.0));

    hop::hint_table t;
    const std::string text = dictionary_text(airports, major, all);
    EXPECT_THAT(t.read_places(text, "places.txt"), testing::IsEmpty());
    // Three airports went in, but the two SJO records share one entry. London, present in both
    // city lists, also counts once.
    EXPECT_EQ(t.airport_count(), 2u);
    EXPECT_EQ(t.city_count(), 2u);
    ASSERT_TRUE(t.read_rules("rule g 1e100.net 1 1 iata\nrule l level3.net 1 0 city\n", "r").empty());
    // A code given twice keeps its large airport.
    const auto sjo = t.hint_for("sjo10s1-in-f1.1e100.net");
    ASSERT_TRUE(sjo.has_value());
    // The medium airport at 9.99386 comes first in the list, so 37 shows that size decides, not
    // order.
    EXPECT_DOUBLE_EQ(sjo->latitude, 37);
    // The host writes Level3 with a capital and the city without its space, yet the level3.net
    // rule still finds it.
    const auto ba = t.hint_for("ae-1.ear1.BuenosAires1.Level3.net");
    ASSERT_TRUE(ba.has_value());
    EXPECT_EQ(ba->place, "Buenos Aires");
    // Only the cities of the largest list count for a name without a rule.
    EXPECT_TRUE(t.hint_for("r1.London2.example.net").has_value());
    // Buenos Aires is only in the full list, so it needs a rule such as the one for level3.net
    // above.
    EXPECT_FALSE(t.hint_for("r1.BuenosAires2.example.net").has_value());
}

} // namespace
