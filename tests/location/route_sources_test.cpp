// The sources after the caches and DNS LOC: router-name hints and GeoIP for the hops those
// leave unplaced, the round-trip check of a route's hops (against the home position or the
// route's own high-confidence hops), and each hop's AS.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "asn/as_csv.h"
#include "location/hop_location.h"
#include "placement/candidate.h"
#include "tracing/row_text.h"

namespace hop {
namespace {

std::string contents(const char* path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const hint_table& fixture_hints() {
    static const hint_table table = [] {
        hint_table t;
        EXPECT_TRUE(t.read_places(contents(HOPSCOPE_HINT_FIXTURE), "fixture_places.txt").empty());
        EXPECT_TRUE(t.read_rules(contents(HOPSCOPE_HINT_RULES), "rules.txt").empty());
        return t;
    }();
    return table;
}

// An AS table file written from CSV rows, in a folder of the test's own.
std::string as_table_file(const std::string& rows) {
    const auto dir = std::filesystem::temp_directory_path() / ("route_sources_test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const as_csv_result parsed = parse_as_csv(rows);
    EXPECT_EQ(parsed.error, "");
    const as_compile_result compiled = compile_as_table(parsed.ranges);
    EXPECT_EQ(compiled.error, "");
    const std::string path = (dir / "asn.table").string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(compiled.bytes.data()),
               static_cast<std::streamsize>(compiled.bytes.size()));
    return path;
}

struct route_fixture {
    location_table table;
    location_resolver resolver{table, nullptr};
    std::vector<std::string> log;
    std::vector<route_anchor> anchors;
    int number = 0;

    explicit route_fixture(std::optional<geo_point> home = std::nullopt, bool with_geoip = true) {
        // The hosts cache knows 192.0.2.1 in London; the networks cache puts 192.0.2.64/26
        // (written as its first three parts and a fourth) in Sydney.
        EXPECT_EQ(table.add_entry("192.0.2.1", "gw", 51.5, north_word, 0.12, west_word, cache_file::hosts), 1);
        EXPECT_EQ(table.add_entry("192.0.3", "far-net", 33.87, south_word, 151.21, east_word, cache_file::networks), 1);
        extra_sources extra;
        extra.hints = &fixture_hints();
        const auto logger = [this](const std::string& line) { log.push_back(line); };
        extra.geoip = std::make_shared<const geoip_source>(
            with_geoip ? std::string(HOPSCOPE_GEOIP_FIXTURES) + "/fixture-city.mmdb" : "/nonexistent/city.mmdb",
            logger);
        extra.as =
            std::make_shared<const as_source>(as_table_file("192.0.2.0,192.0.2.255,64502,Documentation One\n"
                                                            "198.51.100.0,198.51.100.255,64503,Berlin Net\n"
                                                            "2001:db8:100::,2001:db8:100::ffff,64505,Tokyo Six\n"),
                                              logger);
        extra.home = home;
        resolver.set_extra_sources(std::move(extra));
    }

    // The next hop of the route, located and settled as the store does it.
    hop_row hop(const char* address, const char* name, double rtt_ms) {
        hop_row row;
        row.address = (parse_ip_address(address) ? *parse_ip_address(address) : parse_ip6_address(address).value());
        row.name = name;
        row.rtt_us = rtt_ms < 0 ? -1 : static_cast<std::int64_t>(rtt_ms * 1000);
        hop_location found = resolver.locate(row, false);
        resolver.settle(found, row, ++number, anchors);
        row.position = found.position;
        row.location = found.detail;
        return row;
    }
};

struct tried {
    location_source source;
    bool accepted;
    std::string reason;
};

void expect_candidates(const hop_row& row, const std::vector<tried>& expected) {
    ASSERT_TRUE(row.location);
    ASSERT_EQ(row.location->candidates.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(row.location->candidates[i].source, expected[i].source);
        EXPECT_EQ(row.location->candidates[i].accepted, expected[i].accepted);
        EXPECT_EQ(row.location->candidates[i].reason, expected[i].reason);
    }
}

TEST(RouteSources, EachHopStandsWhereItsFirstAllowedCandidateSays) {
    route_fixture route;
    // 1: the hosts cache, an anchor (high confidence, 1 ms).
    const hop_row first = route.hop("192.0.2.1", "", 1);
    ASSERT_TRUE(first.position);
    EXPECT_EQ(first.position->source, location_source::hosts);
    EXPECT_EQ(first.location->confidence, location_confidence::high);
    EXPECT_EQ(located_by_text(first), "hosts cache");
    expect_candidates(first, {{location_source::hosts, true, ""}});
    EXPECT_EQ(first.location->as_number, 64502u);
    EXPECT_EQ(first.location->as_name, "Documentation One");
    ASSERT_EQ(route.anchors.size(), 1u);

    // 2: an operator's name rule, medium; London is near the anchor.
    const hop_row second = route.hop("10.1.0.1", "ldn-bb2-link.ip.twelve99.net", 2);
    ASSERT_TRUE(second.position);
    EXPECT_EQ(second.position->source, location_source::router_name);
    EXPECT_EQ(second.location->confidence, location_confidence::medium);
    EXPECT_EQ(located_by_text(second), "router name (ldn)");
    EXPECT_NEAR(second.position->latitude, 51.5, 0.2);
    EXPECT_EQ(second.location->as_number, 0u); // no AS known
    EXPECT_EQ(route.anchors.size(), 1u);       // medium is no anchor

    // 3: GeoIP puts it in Australia; 2 ms and the anchor's 1 ms allow 300 km: refused.
    const hop_row third = route.hop("203.0.113.5", "", 2);
    EXPECT_FALSE(third.position);
    EXPECT_EQ(third.location->confidence, location_confidence::none);
    EXPECT_EQ(located_by_text(third), "refused by RTT");
    expect_candidates(third, {{location_source::geoip, false, "GeoIP AU refused: 2 ms and hop 1's 1 ms allow 300 km"}});
    EXPECT_EQ(located_by_tooltip(third), "GeoIP AU refused: 2 ms and hop 1's 1 ms allow 300 km");

    // 4: a name hint in New York refused at 20 ms, then GeoIP's Berlin allowed.
    const hop_row fourth = route.hop("198.51.100.7", "nyk-b3-link.ip.twelve99.net", 20);
    ASSERT_TRUE(fourth.position);
    EXPECT_EQ(fourth.position->source, location_source::geoip);
    EXPECT_EQ(fourth.location->confidence, location_confidence::low);
    EXPECT_EQ(located_by_text(fourth), "GeoIP");
    EXPECT_DOUBLE_EQ(fourth.position->latitude, 52.5);
    EXPECT_DOUBLE_EQ(fourth.position->longitude, 13.25);
    EXPECT_EQ(fourth.position->text, "   52.50\xC2\xB0 North,    13.25\xC2\xB0 East");
    ASSERT_EQ(fourth.location->candidates.size(), 2u);
    EXPECT_EQ(fourth.location->candidates[0].source, location_source::router_name);
    EXPECT_FALSE(fourth.location->candidates[0].accepted);
    EXPECT_EQ(fourth.location->candidates[0].reason.rfind("name hint ", 0), 0u);
    EXPECT_NE(fourth.location->candidates[0].reason.find("refused: 20 ms and hop 1's 1 ms allow 2100 km"),
              std::string::npos);
    EXPECT_TRUE(fourth.location->candidates[1].accepted);
    EXPECT_EQ(fourth.location->as_name, "Berlin Net");

    // 5: the networks cache's Sydney at 3 ms is kept, only flagged; the name is not asked.
    const hop_row fifth = route.hop("192.0.3.9", "ldn-bb2-link.ip.twelve99.net", 3);
    ASSERT_TRUE(fifth.position);
    EXPECT_EQ(fifth.position->source, location_source::networks);
    EXPECT_TRUE(fifth.location->doubted);
    EXPECT_EQ(fifth.location->confidence, location_confidence::medium);
    expect_candidates(fifth, {{location_source::networks, true,
                               "networks cache 33.87S 151.21E kept, though 3 ms and hop 1's 1 ms allow 400 km"}});

    // 6: a timed-out round trip checks nothing; GeoIP's Sydney stands.
    const hop_row sixth = route.hop("203.0.113.9", "", -1);
    ASSERT_TRUE(sixth.position);
    EXPECT_EQ(sixth.position->source, location_source::geoip);
    EXPECT_EQ(route.anchors.size(), 1u);
    EXPECT_TRUE(route.log.empty());
}

// The router name, GeoIP and the AS table answer an IPv6 hop as they answer an IPv4 one. The
// round trips are timed out, so that no check refuses a candidate.
TEST(RouteSources, EverySourceAnswersIpv6HopsAsIpv4Ones) {
    route_fixture route;
    struct {
        const char* address;
        const char* name;
        location_source source;
        double latitude, longitude;
        std::uint32_t as_number;
    } cases[] = {
        {"10.1.0.1", "ldn-bb2-link.ip.twelve99.net", location_source::router_name, 51.5, -0.1, 0},
        {"2001:db8:5::1", "ldn-bb2-link.ip.twelve99.net", location_source::router_name, 51.5, -0.1, 0},
        {"198.51.100.7", "", location_source::geoip, 52.5, 13.25, 64503},
        {"2001:db8:100::7", "", location_source::geoip, 35.6875, 139.75, 64505},
        {"2001:db8:100::1:0", "", location_source::geoip, 35.6875, 139.75, 0},
        {"203.0.113.200", "", location_source::none, 0, 0, 0},
        {"2001:db8:101::1", "", location_source::none, 0, 0, 0},
        // an IPv6 address whose low 32 bits are an IPv4 address GeoIP and the AS table know
        {"2001:db8:101::c633:6407", "", location_source::none, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const hop_row row = route.hop(c.address, c.name, -1);
        ASSERT_TRUE(row.location);
        EXPECT_EQ(row.location->as_number, c.as_number);
        if (c.source == location_source::none) {
            EXPECT_FALSE(row.position);
            expect_candidates(row, {});
            continue;
        }
        ASSERT_TRUE(row.position);
        EXPECT_EQ(row.position->source, c.source);
        EXPECT_NEAR(row.position->latitude, c.latitude, 0.2);
        EXPECT_NEAR(row.position->longitude, c.longitude, 0.2);
        expect_candidates(row, {{c.source, true, ""}});
    }
    EXPECT_TRUE(route.log.empty());
}

TEST(RouteSources, TheHomePositionIsTheOnlyReferenceWhenSet) {
    const struct {
        const char* address;
        double rtt_ms;
        bool placed;
        const char* reason;
    } cases[] = {
        {"203.0.113.5", 2, false, "GeoIP AU refused: 2 ms allows 200 km"},
        {"203.0.113.5", 0.1, false, "GeoIP AU refused: under 1 ms allows 100 km"},
        {"203.0.113.5", 180, true, ""}, // 17,000 km from London
        {"198.51.100.7", 10, true, ""}, // Berlin, 930 km
        {"198.51.100.7", 9, false, "GeoIP Berlin refused: 9 ms allows 900 km"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.address) + " " + std::to_string(c.rtt_ms));
        route_fixture route(geo_point{51.5, -0.12});
        route.hop("192.0.2.1", "", 1); // no anchor with a home position
        EXPECT_TRUE(route.anchors.empty());
        const hop_row row = route.hop(c.address, "", c.rtt_ms);
        EXPECT_EQ(row.position.has_value(), c.placed);
        expect_candidates(row, {{location_source::geoip, c.placed, c.reason}});
    }
}

TEST(RouteSources, WithoutAGeoipFileTheSourceIsAbsentAndSaysSoOnce) {
    route_fixture route(std::nullopt, false);
    const hop_row a = route.hop("203.0.113.5", "", 2);
    const hop_row b = route.hop("198.51.100.7", "", 2);
    EXPECT_FALSE(a.position);
    EXPECT_FALSE(b.position);
    EXPECT_EQ(located_by_text(a), "not located");
    expect_candidates(a, {});
    ASSERT_EQ(route.log.size(), 1u);
    EXPECT_NE(route.log[0].find("/nonexistent/city.mmdb"), std::string::npos);
    EXPECT_EQ(b.location->as_name, "Berlin Net"); // the AS table is still there
}

TEST(RouteSources, WithoutExtraSourcesNothingChanges) {
    location_table table;
    ASSERT_EQ(table.add_entry("192.0.3", "far-net", 33.87, south_word, 151.21, east_word, cache_file::networks), 1);
    location_resolver resolver(table, nullptr);
    hop_row row;
    row.address = *parse_ip_address("192.0.3.9");
    row.name = "ldn-bb2-link.ip.twelve99.net";
    row.rtt_us = 1000;
    hop_location found = resolver.locate(row, false);
    std::vector<route_anchor> anchors{{1, 51.5, -0.12, 1000}};
    resolver.settle(found, row, 2, anchors);
    ASSERT_TRUE(found.position);
    EXPECT_EQ(found.position->source, location_source::networks);
    EXPECT_FALSE(found.detail);
    EXPECT_EQ(anchors.size(), 1u);
}

} // namespace
} // namespace hop

namespace hop {
namespace {

// A GeoIP file the user named that is missing is told to the log; the installed IP data
// missing (a package of its own) goes to the other line, which a program may leave untold.
TEST(InstalledSources, MissingFilesAreToldWhereTheProgramAsks) {
    const auto dir = std::filesystem::temp_directory_path() / ("route_sources_data-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ::setenv("HOPSCOPE_DATA_DIR", dir.c_str(), 1);
    const ip_address address = *parse_ip_address("198.51.100.7");
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "installed");
        std::vector<std::string> log, installed;
        const extra_sources extra = installed_sources(
            named ? "/nonexistent/user.mmdb" : "", std::nullopt, [&](const std::string& l) { log.push_back(l); },
            [&](const std::string& l) { installed.push_back(l); });
        EXPECT_FALSE(extra.geoip->geoip_lookup(address));
        EXPECT_FALSE(extra.as->as_of(address));
        EXPECT_FALSE(extra.geoip->geoip_lookup(address)); // still one line each
        ASSERT_EQ(log.size(), named ? 1u : 0u);
        if (named) {
            EXPECT_NE(log[0].find("/nonexistent/user.mmdb"), std::string::npos) << log[0];
        }
        ASSERT_EQ(installed.size(), named ? 1u : 2u);
        EXPECT_NE(installed.back().find(installed_as_table_path()), std::string::npos) << installed.back();
        if (!named) {
            EXPECT_NE(installed[0].find(installed_geoip_path()), std::string::npos) << installed[0];
        }
    }
    ::unsetenv("HOPSCOPE_DATA_DIR");
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace hop

namespace hop {
namespace {

// locate runs on several threads at once (a trace file's hops, the fast trace): the sources
// open at the first look-up of any of them, and every thread gets the same answers.
TEST(RouteSources, LocateFromSeveralThreadsAtOnce) {
    route_fixture route;
    const std::vector<std::pair<const char*, const char*>> hops = {
        {"192.0.2.1", ""}, {"10.1.0.1", "ldn-bb2-link.ip.twelve99.net"}, {"198.51.100.7", ""}, {"203.0.113.5", ""}};
    std::vector<std::vector<std::string>> seen(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int pass = 0; pass < 50; ++pass) {
                for (const auto& [address, name] : hops) {
                    hop_row row;
                    row.address = *parse_ip_address(address);
                    row.name = name;
                    row.rtt_us = 2000;
                    const hop_location found = route.resolver.locate(row, false);
                    std::string text = found.position ? source_word(found.position->source) : "none";
                    for (const location_candidate& c : found.detail->candidates)
                        text += std::string(" ") + source_word(c.source);
                    text += " AS" + std::to_string(found.detail->as_number);
                    if (pass == 0) seen[t].push_back(text);
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    const std::vector<std::string> expected = {"hosts hosts AS64502", "none router-name AS0", "none geoip AS64503",
                                               "none geoip AS0"};
    for (const auto& got : seen) EXPECT_EQ(got, expected);
    EXPECT_TRUE(route.log.empty());
}

} // namespace
} // namespace hop
