// Hop resolution: which source answers, the location text, and map positions.

#include "location/hop_location.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "location/cache_readers.h"
#include "location/location_text.h"

namespace hop {
namespace {

// Checks how a hop gets its place: the tests build entries with this helper, or fill a table, and
// compare the map position, the text and the data left in the hop. The helper takes magnitudes and
// puts the direction in the hemisphere words, as table entries do. In the resolution tests
// fake_loc plays the DNS side and counts its calls, which shows both who answered and whether the
// lookup was asked. LOC comes first when the option is on, and the table answers when it is off or
// gives nothing.
entry_t entry(double lat, const char* lat_word, double lon, const char* lon_word) {
    entry_t e;
    e.latitude = lat;
    std::strcpy(e.lat_hemisphere, lat_word);
    e.longitude = lon;
    std::strcpy(e.lon_hemisphere, lon_word);
    return e;
}

TEST(ToMapPosition, CornersAndCentre) {
    const struct {
        entry_t e;
        std::int32_t x, y;
    } rows[] = {
        {entry(0, "North", 0, "East"), 32768, 32768},
        {entry(90, "North", 180, "East"), 65536, 0},
        {entry(90, "South", 180, "West"), 0, 65536},
        {entry(1, "South", 1, "West"), 32586, 33132},               // 182.04 and 364.09 units a degree
        {entry(1e12, "North", 1e12, "East"), INT32_MAX, INT32_MIN}, // held at the ends, not overflowed
        {entry(1e12, "South", 1e12, "West"), INT32_MIN, INT32_MAX},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(location_text(r.e));
        std::int32_t x = -1, y = -1;
        to_map_position(r.e, x, y);
        EXPECT_EQ(x, r.x);
        EXPECT_EQ(y, r.y);
    }
}

TEST(LocationText, Format) {
    const struct {
        entry_t e;
        const char* text;
    } rows[] = {
        {entry(37 + 52 / 60.0, "South", 145 + 8 / 60.0 + 30 / 3600.0, "East"),
         "   37.87\xC2\xB0 South,   145.14\xC2\xB0 East"},
        {entry(5.5, "North", 0, "West"), "    5.50\xC2\xB0 North,     0.00\xC2\xB0 West"},
        {entry(123456.789, "North", 0.005, "East"), "123456.79\xC2\xB0 North,     0.01\xC2\xB0 East"},
    };
    for (const auto& r : rows) EXPECT_EQ(location_text(r.e), r.text);
    EXPECT_EQ(location_text_length(rows[0].e), 31u);
}

// Answers with a fixed entry, or none, and counts the calls.
struct fake_loc final : loc_lookup {
    std::optional<entry_t> answer;
    int calls = 0;
    std::vector<std::string> names; // the name of each call
    std::optional<entry_t> get_loc(ip_address, std::string& name) override {
        ++calls;
        names.push_back(name);
        if (!answer) return std::nullopt;
        entry_t e = *answer;
        e.name = name;
        return e;
    }
};

TEST(ResolveHop, ChoosesTheSource) {
    location_table table;
    ASSERT_EQ(table.add_entry("198.51.100", "amsterdam-net", 52.37, north_word, 4.9, east_word), 1);
    // The user's correction of one address, and a line of the shipped update cache.
    ASSERT_EQ(table.add_entry("198.51.100.7", "corrected", 10, south_word, 20, west_word, cache_file::correction), 1);
    ASSERT_EQ(table.add_entry("198.51.100.8", "shipped", 11, north_word, 21, east_word, cache_file::update), 1);
    const entry_t sydney = entry(33.86, "South", 151.2, "East");
    const struct {
        const char* what;
        bool option;
        bool has_loc;
        const char* address;
        const char* text; // empty: no position
        std::int32_t by_loc;
        int loc_calls;
    } rows[] = {
        {"LOC wins over the table", true, true, "198.51.100.2", "   33.86\xC2\xB0 South,   151.20\xC2\xB0 East", 1, 1},
        {"no LOC: the table", true, false, "198.51.100.2", "   52.37\xC2\xB0 North,     4.90\xC2\xB0 East", 0, 1},
        {"option off: never asked", false, true, "198.51.100.2", "   52.37\xC2\xB0 North,     4.90\xC2\xB0 East", 0, 0},
        {"LOC only", true, true, "203.0.113.5", "   33.86\xC2\xB0 South,   151.20\xC2\xB0 East", 1, 1},
        {"nothing anywhere", true, false, "203.0.113.5", "", 0, 1},
        {"nothing, option off", false, false, "203.0.113.5", "", 0, 0},
        {"a correction wins over LOC, which is not asked", true, true, "198.51.100.7",
         "   10.00\xC2\xB0 South,    20.00\xC2\xB0 West", 0, 0},
        {"a correction, option off", false, true, "198.51.100.7", "   10.00\xC2\xB0 South,    20.00\xC2\xB0 West", 0,
         0},
        {"a shipped update-cache line does not win over LOC", true, true, "198.51.100.8",
         "   33.86\xC2\xB0 South,   151.20\xC2\xB0 East", 1, 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        view_state view;
        view.options.use_loc_records = r.option ? 1 : 0;
        fake_loc loc;
        if (r.has_loc) loc.answer = sydney;
        std::string name;
        const std::optional<hop_position> found =
            resolve_hop(parse_ip_address(r.address).value(), name, r.option, table, &loc);
        EXPECT_EQ(found ? found->text : "", r.text);
        EXPECT_EQ(found && found->source == location_source::dns_loc ? 1 : 0, r.by_loc);
        EXPECT_EQ(loc.calls, r.loc_calls);
        EXPECT_EQ(found.has_value(), *r.text != '\0');
    }
}

TEST(ResolveHop, ThroughTheResolverInterface) {
    location_table table;
    ASSERT_EQ(table.add_entry("192.0.2.2", "r1", 0, north_word, 0, east_word), 1);
    auto loc = std::make_unique<fake_loc>();
    fake_loc* seen = loc.get();
    location_resolver resolver(table, std::move(loc));
    hop_resolver& as_interface = resolver;
    hop_t hop;
    hop.name = "r1.hop.test";
    hop.address = ip_address::from_octets(192, 0, 2, 2);
    const std::optional<hop_position> found = as_interface.resolve_hop(hop, true);
    EXPECT_EQ(seen->calls, 1);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->text, "    0.00\xC2\xB0 North,     0.00\xC2\xB0 East");
    EXPECT_EQ(found->at.x, 32768);
    EXPECT_EQ(found->at.y, 32768);
}

TEST(GetLoc, HopsWithoutAUsableNameGetNoRecord) {
    // No query is sent for any of these: the table decides.
    dns_loc_lookup lookup(nullptr);
    const std::pair<const char*, ip_address> rows[] = {
        {"198.51.100.6", ip_address::from_octets(198, 51, 100, 6)}, // no reverse name: the dotted address is the name
        {"", ip_address::from_octets(198, 51, 100, 6)},             // no name and nothing to look it up with
        {"", ip_address{}},                                         // no address
        {"", ip_address::from_octets(255, 255, 255, 255)},
    };
    for (const auto& [given, address] : rows) {
        SCOPED_TRACE(to_text(address));
        std::string name = given;
        EXPECT_FALSE(lookup.get_loc(address, name).has_value());
    }
}

TEST(EntryFromLoc, SignsBecomeHemisphereWords) {
    loc_rec rec;
    rec.status = 1;
    rec.latitude = -1.0;
    rec.longitude = -74.0;
    const std::string name = "dest.hop.test";
    const entry_t e = entry_from_loc(rec, ip_address::from_octets(203, 0, 113, 2), name);
    EXPECT_EQ(e.latitude, 1.0);
    EXPECT_STREQ(e.lat_hemisphere, "South");
    EXPECT_EQ(e.longitude, 74.0);
    EXPECT_STREQ(e.lon_hemisphere, "West");
    EXPECT_EQ(e.prefix_len, 4);
    EXPECT_EQ(e.octets, (std::array<std::int32_t, 4>{203, 0, 113, 2}));
    EXPECT_EQ(e.name.data(), name.data()); // refers to the hop's name, not a copy
}

// The texts loaded with this are meant to be valid, so a reported error fails the test at once
// instead of showing up later as a missing position.
struct quiet_progress final : load_progress {
    void progress_stage(std::string_view) override {}
    void progress_range(int, int) override {}
    void progress_step(int) override {}
    void show_error(std::string_view message) override { ADD_FAILURE() << message; }
};

// Besides its location text, a hop keeps its position as signed degrees and the source
// that gave it: the cache file its table entry was read from, or the DNS LOC record.
TEST(ResolveHop, KeepsThePositionAndItsSourceAsData) {
    location_table table;
    quiet_progress ui;
    const std::string update = "192.0.2.1 fixed 10.5 s 20.25 w\n";
    const std::string hosts = "192.0.2.2 host 37 52s 145 8 30E\n";
    const std::string networks = "198.51.100 52 22N 4 53E amsterdam\n";
    load_update_cache_buffer(table, update.data(), update.size(), ui);
    load_hosts_cache_buffer(table, hosts.data(), hosts.size(), ui);
    load_networks_cache_buffer(table, networks.data(), networks.size(), ui);

    const struct {
        const char* address;
        bool loc_answers;
        bool located;
        double latitude, longitude;
        location_source source;
    } rows[] = {
        {"192.0.2.1", false, true, -10.5, -20.25, location_source::update},
        {"192.0.2.2", false, true, -(37 + 52 / 60.0), 145 + 8 / 60.0 + 30 / 3600.0, location_source::hosts},
        {"198.51.100.7", false, true, 52 + 22 / 60.0, 4 + 53 / 60.0, location_source::networks},
        {"198.51.100.7", true, true, -33.86, 151.2, location_source::dns_loc},
        {"203.0.113.9", false, false, 0, 0, location_source::none},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.address) + (r.loc_answers ? " with LOC" : ""));
        fake_loc loc;
        if (r.loc_answers) loc.answer = entry(33.86, "South", 151.2, "East");
        std::string name = "h.example";
        const std::optional<hop_position> found =
            resolve_hop(parse_ip_address(r.address).value(), name, true, table, &loc);
        EXPECT_EQ(found.has_value(), r.located);
        EXPECT_EQ(found ? found->source : location_source::none, r.source);
        if (r.located && found) {
            EXPECT_NEAR(found->latitude, r.latitude, 1e-9);
            EXPECT_NEAR(found->longitude, r.longitude, 1e-9);
        }
    }
}

// The resolver asks with the name the hop shows, so a hop without a name goes to the LOC
// look-up by its dotted address (which is never sent to the DNS, nor named by reverse
// look-up) and comes back unnamed.
TEST(LocationResolver, AHopWithoutANameIsAskedForByItsDottedAddress) {
    location_table table;
    auto loc = std::make_unique<fake_loc>();
    fake_loc* seen = loc.get();
    location_resolver resolver(table, std::move(loc));
    hop_row unnamed;
    unnamed.address = ip_address::from_octets(198, 51, 100, 6);
    hop_row named = unnamed;
    named.name = "r6.example";
    EXPECT_FALSE(resolver.resolve_hop(unnamed, true).has_value());
    EXPECT_FALSE(resolver.resolve_hop(named, true).has_value());
    EXPECT_FALSE(resolver.resolve_hop(named, false).has_value());
    EXPECT_EQ(seen->names, (std::vector<std::string>{"198.51.100.6", "r6.example"}));
    EXPECT_TRUE(unnamed.name.empty());
}

// A hop read from a trace file whose address token is no plain dotted address is looked up
// in the table by that token, read as the table reads addresses; one whose token is plain
// goes by its number.
TEST(LocationResolver, ATraceFilesAddressTokenIsReadAsTheTableReadsIt) {
    location_table table;
    ASSERT_EQ(table.add_entry("198.51", "net", 10, north_word, 20, east_word), 1);
    ASSERT_EQ(table.add_entry("198.51.100.2", "host", 30, south_word, 40, west_word), 1);
    location_resolver resolver(table, nullptr);
    const struct {
        const char* token;
        ip_address address; // as the reader makes it from the token
        const char* text;   // empty: unresolved
    } rows[] = {
        {"198.51.100.2", ip_address::from_octets(198, 51, 100, 2), "   30.00\xC2\xB0 South,    40.00\xC2\xB0 West"},
        {"198.051.100.2", ip_address{}, "   30.00\xC2\xB0 South,    40.00\xC2\xB0 West"},
        {"198.51.7.1", ip_address::from_octets(198, 51, 7, 1), "   10.00\xC2\xB0 North,    20.00\xC2\xB0 East"},
        {"198.51", ip_address{}, "   10.00\xC2\xB0 North,    20.00\xC2\xB0 East"},
        {"junk", ip_address{}, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.token);
        hop_t hop;
        hop.name = "h";
        hop.address = r.address;
        hop.from_file = file_hop_texts{r.token, "3ms"};
        const std::optional<hop_position> found = resolver.resolve_hop(hop, false);
        EXPECT_EQ(found ? found->text : "", r.text);
    }
}

} // namespace
} // namespace hop
