#include "geoip/geoip_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace hop {
namespace {

const std::string fixtures = HOPSCOPE_GEOIP_FIXTURES;

// An address of either family.
ip_address addr(const char* text) {
    return parse_ip_address(text) ? *parse_ip_address(text) : parse_ip6_address(text).value();
}

struct expected_place {
    const char* address;
    double latitude, longitude;
    const char* city;
    const char* country;
    std::optional<std::uint16_t> radius;
};

void expect_place(const geoip_database& db, const expected_place& e) {
    SCOPED_TRACE(e.address);
    const std::optional<geoip_place> got = db.geoip_lookup(addr(e.address));
    ASSERT_TRUE(got.has_value());
    // The flat layout stores floats; every fixture value is exact in a float.
    EXPECT_DOUBLE_EQ(got->latitude, e.latitude);
    EXPECT_DOUBLE_EQ(got->longitude, e.longitude);
    EXPECT_EQ(got->city, e.city);
    EXPECT_EQ(got->country, e.country);
    EXPECT_EQ(got->accuracy_radius_km, e.radius);
}

TEST(GeoipDatabase, ReadsTheCityLayoutAndTheFlatLayout) {
    geoip_database city;
    ASSERT_EQ(city.open(fixtures + "/fixture-city.mmdb"), "");
    for (const expected_place& e : {
             expected_place{"198.51.100.0", 52.5, 13.25, "Berlin", "Germany", 50},
             expected_place{"198.51.100.255", 52.5, 13.25, "Berlin", "Germany", 50},
             // no city and no radius; the code stands for the country, its tab dropped
             expected_place{"203.0.113.127", -33.875, 151.25, "", "AU", std::nullopt},
             // an IPv6 network's first and last address
             expected_place{"2001:db8:100::", 35.6875, 139.75, "Tokyo", "Japan", 20},
             expected_place{"2001:db8:100:ffff:ffff:ffff:ffff:ffff", 35.6875, 139.75, "Tokyo", "Japan", 20},
         })
        expect_place(city, e);

    geoip_database flat;
    ASSERT_EQ(flat.open(fixtures + "/fixture-flat.mmdb"), "");
    expect_place(flat, {"198.51.100.42", 48.125, -1.6875, "Rennes", "FR", std::nullopt});
}

TEST(GeoipDatabase, NoPlaceWithoutAValidPosition) {
    geoip_database city;
    ASSERT_EQ(city.open(fixtures + "/fixture-city.mmdb"), "");
    geoip_database flat;
    ASSERT_EQ(flat.open(fixtures + "/fixture-flat.mmdb"), "");
    // Outside every network; next to one; a latitude beyond the pole; no position at all;
    // a longitude beyond the date line.
    // Next to the IPv6 network on either side; the IPv6 address of no network.
    for (const char* a : {"8.8.8.8", "198.51.101.0", "203.0.113.128", "192.0.2.1", "100.64.0.1",
                          "2001:db8:ff:ffff::", "2001:db8:101::", "::"})
        EXPECT_FALSE(city.geoip_lookup(addr(a)).has_value()) << a;
    // An IPv6 address in a database of IPv4 networks only.
    for (const char* a : {"10.1.2.3", "2001:db8:100::1"}) EXPECT_FALSE(flat.geoip_lookup(addr(a)).has_value()) << a;
    // A database that is not open answers nothing.
    EXPECT_FALSE(geoip_database().geoip_lookup(addr("198.51.100.1")).has_value());
}

class GeoipFiles : public ::testing::Test {
protected:
    std::filesystem::path dir;
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("geoip_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string write(const std::string& name, const std::vector<char>& bytes) {
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    static std::vector<char> fixture_bytes() {
        std::ifstream in(fixtures + "/fixture-city.mmdb", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

TEST_F(GeoipFiles, BadFilesAreNamedInTheProgramsWords) {
    const std::vector<char> good = fixture_bytes();
    ASSERT_GT(good.size(), 200u);
    const std::string missing = (dir / "none.mmdb").string();
    const std::string empty = write("empty.mmdb", {});
    const std::string text = write("text.mmdb", std::vector<char>(600, 'x'));
    // The metadata are at the end of the file: a file cut short loses them.
    const std::string cut = write("cut.mmdb", std::vector<char>(good.begin(), good.begin() + good.size() / 2));
    struct {
        std::string path;
        std::string message;
    } cases[] = {
        {missing, "GeoIP database " + missing + " is missing"},
        {dir.string(), "GeoIP database " + dir.string() + " is not a regular file"},
        {empty, "GeoIP database " + empty + " is not a MaxMind DB file, or is cut short"},
        {text, "GeoIP database " + text + " is not a MaxMind DB file, or is cut short"},
        {cut, "GeoIP database " + cut + " is not a MaxMind DB file, or is cut short"},
    };
    for (const auto& c : cases) {
        geoip_database db;
        EXPECT_EQ(db.open(c.path), c.message);
        EXPECT_FALSE(db.is_open());
        EXPECT_FALSE(db.geoip_lookup(addr("198.51.100.1")).has_value());
    }
}

TEST_F(GeoipFiles, DamagedTreeOrDataNeverGivesAnInvalidPlace) {
    // Every byte before the metadata (the search tree and the records) overwritten in turn:
    // the look-ups run into the damage (checked by libmaxminddb and under the sanitizers) and
    // answer either a valid place or none.
    const std::vector<char> good = fixture_bytes();
    const std::string marker = "\xAB\xCD\xEFMaxMind.com";
    const auto found = std::search(good.begin(), good.end(), marker.begin(), marker.end());
    ASSERT_NE(found, good.end());
    const std::size_t metadata = static_cast<std::size_t>(found - good.begin());
    std::size_t opened = 0, placed = 0;
    for (std::size_t at = 0; at < metadata; ++at) {
        std::vector<char> bad = good;
        bad[at] = static_cast<char>(~bad[at]);
        const std::string path = write("bad.mmdb", bad);
        geoip_database db;
        if (!db.open(path).empty()) continue;
        ++opened;
        for (const char* a : {"198.51.100.7", "203.0.113.1", "192.0.2.1", "8.8.8.8"}) {
            if (const auto place = db.geoip_lookup(addr(a))) {
                ++placed;
                EXPECT_LE(std::abs(place->latitude), 90.0) << at;
                EXPECT_LE(std::abs(place->longitude), 180.0) << at;
                for (const char c : place->city + place->country) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << at;
            }
        }
    }
    // The damage was read: the files opened (the metadata are whole), and most look-ups still
    // found their record.
    EXPECT_EQ(opened, metadata);
    EXPECT_GT(placed, opened);
}

TEST(GeoipSource, AMissingFileIsOneLineInTheLogAndNoPlaces) {
    std::vector<std::string> log;
    const geoip_source source("/nonexistent/hopscope/city.mmdb", [&](const std::string& line) { log.push_back(line); });
    EXPECT_TRUE(log.empty()); // nothing is opened before the first look-up
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) EXPECT_FALSE(source.geoip_lookup(addr("198.51.100.1")).has_value());
        });
    for (std::thread& t : threads) t.join();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "GeoIP database /nonexistent/hopscope/city.mmdb is missing; addresses are not located by GeoIP");
}

TEST(GeoipSource, OpensAtTheFirstLookUpAndAnswersFromEveryThread) {
    std::vector<std::string> log;
    const geoip_source source(fixtures + "/fixture-city.mmdb", [&](const std::string& line) { log.push_back(line); });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                const auto place = source.geoip_lookup(addr("198.51.100.9"));
                ASSERT_TRUE(place.has_value());
                EXPECT_EQ(place->city, "Berlin");
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_TRUE(log.empty());
}

// With a second file for IPv6, each family is asked of its own file, each opened (and its
// failure told) only when an address of its family is first looked up.
TEST(GeoipSource, EachFamilyIsAskedOfItsOwnFile) {
    const std::string city = fixtures + "/fixture-city.mmdb"; // holds both families' networks
    {
        std::vector<std::string> log;
        const geoip_source source(
            "/nonexistent/v4.mmdb", [&](const std::string& line) { log.push_back(line); }, city);
        const auto tokyo = source.geoip_lookup(addr("2001:db8:100::7"));
        ASSERT_TRUE(tokyo.has_value());
        EXPECT_EQ(tokyo->city, "Tokyo");
        EXPECT_TRUE(log.empty());
        EXPECT_FALSE(source.geoip_lookup(addr("198.51.100.9")).has_value());
        EXPECT_EQ(log, std::vector<std::string>{"GeoIP database /nonexistent/v4.mmdb is missing; addresses are not "
                                                "located by GeoIP"});
    }
    {
        std::vector<std::string> log;
        const geoip_source source(
            city, [&](const std::string& line) { log.push_back(line); }, "/nonexistent/v6.mmdb");
        const auto berlin = source.geoip_lookup(addr("198.51.100.9"));
        ASSERT_TRUE(berlin.has_value());
        EXPECT_EQ(berlin->city, "Berlin");
        // The IPv4 file holds the IPv6 network too, but IPv6 goes to its own file.
        EXPECT_FALSE(source.geoip_lookup(addr("2001:db8:100::7")).has_value());
        EXPECT_EQ(log, std::vector<std::string>{"GeoIP database /nonexistent/v6.mmdb is missing; addresses are not "
                                                "located by GeoIP"});
    }
}

} // namespace
} // namespace hop
