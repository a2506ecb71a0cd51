/*
 * Checks how the text of a city file becomes a list of city_t records, from one coordinate up to
 * whole files on disk. Most tests go through parse(), which runs read_city_list over text in
 * memory and puts the places in the shared parsed_places, so a result's place pointers hold until
 * the next parse(). field_by_field() reads the same text one city at a time and serves as the
 * yardstick, with expect_same_cities() comparing the two. The LoadCities tests write cities.file.1
 * to 3 into a temporary folder, set the zoom limit first, then look at the lists, the limit and
 * the messages.
 */
#include "map/city_loader.h"

#include <gtest/gtest.h>

#include "../base/file_fixtures.h"
#include "loader_fixtures.h"

namespace hop {
namespace {

using testing::recording_progress;
using testing::temp_folder;

// The places the cities of the last parse() point to.
city_place_store parsed_places;

// The reader's return value is the number of skipped lines. The cities' next pointers lead into
// the vector's own storage, which survives the return because the vector is moved or built in
// place; a copy would leave them pointing into the old one.
std::vector<city_t> parse(const std::string& text, int* skipped = nullptr) {
    std::vector<city_t> cities;
    const int n = read_city_list(text.data(), text.size(), cities, &parsed_places);
    if (skipped != nullptr) *skipped = n;
    return cities;
}

// "country/region" of a city, "" when it has no place.
std::string place_text(const city_t& city) {
    // A place with a country alone gives "Brazil/", so it stays distinct from a city without a
    // place, which gives "".
    return city.place == nullptr ? std::string() : city.place->country + "/" + city.place->region;
}

TEST(ReadCoordinate, Forms) {
    struct row {
        const char* text;
        double degrees;
        const char* rest;
    };
    // The sign comes from the letter and not from the degrees, so "0 30s" can be south: -(0 +
    // 30/60) = -0.5. The letter counts in either case, and a line end between two fields is passed
    // over like a blank: 12 and 6 give 12 + 6/60 = 12.1.
    const row rows[] = {
        {"24 28N", 24 + 28 / 60.0, ""},
        {"37 52S x", -(37 + 52 / 60.0), " x"},
        {"145 8 30E", 145 + 8 / 60.0 + 30 / 3600.0, ""},
        {"54 22 30w", -(54 + 22 / 60.0 + 30 / 3600.0), ""},
        {"10 20 -30N", 10 + 20 / 60.0 - 30 / 3600.0, ""}, // seconds are read signed
        {"0 30s", -0.5, ""},
        {"  12\n 6e", 12.1, ""},
        {"10 20\n", 10 + 20 / 60.0, ""}, // no letter and nothing after: positive
        {"Paris", 0, "Paris"},           // nothing readable: 0, the token stays
        {"", 0, ""},
    };
    for (const auto& c : rows) {
        const std::string text = c.text;
        text_scanner in(text.data(), text.size());
        EXPECT_NEAR(read_coordinate(in), c.degrees, 1e-12) << c.text;
        std::string rest;
        // Draining the scanner one character at a time shows exactly where the read stopped,
        // blanks included: after "37 52S x" the blank before the x is still there.
        char ch;
        while (in.read_char(ch)) rest += ch;
        EXPECT_EQ(rest, c.rest) << c.text;
    }
}

TEST(ReadCity, NamesCoordinatesAndPositions) {
    const std::string long_name(100, 'q');
    const auto cities = parse(
        "Abu_Dhabi 24 28N 54 22E\n"
        "Wellington 41 17 20S 174 46 38E anything else on the line 99 99N\n" +
        long_name +
        " 1 0N 2 0E\n"
        "Split_Line 10 20N\n30 40W\n"
        "Last 0 0N 180 0w");
    // Must stop the test on a wrong count, since the loop below uses the city's index to pick from
    // the five rows.
    ASSERT_EQ(cities.size(), 5u);
    struct row {
        std::string name;
        double lat, lon;
    };
    const row rows[] = {
        {"Abu_Dhabi", 24 + 28 / 60.0, 54 + 22 / 60.0},
        {"Wellington", -(41 + 17 / 60.0 + 20 / 3600.0), 174 + 46 / 60.0 + 38 / 3600.0},
        {std::string(83, 'q'), 1, 2},
        {"Split_Line", 10 + 20 / 60.0, -(30 + 40 / 60.0)}, // the missing field read across the line end
        {"Last", 0, -180},                                 // no line end after the last line
    };
    for (std::size_t i = 0; i < cities.size(); ++i) {
        const city_t& c = cities[i];
        EXPECT_EQ(c.name, rows[i].name);
        EXPECT_NEAR(c.latitude, rows[i].lat, 1e-12) << c.name;
        EXPECT_NEAR(c.longitude, rows[i].lon, 1e-12) << c.name;
        // The vector is also a linked list in the same order: each city points to its neighbour in
        // the storage and the last one to null.
        EXPECT_EQ(c.next, i + 1 < cities.size() ? &cities[i + 1] : nullptr) << c.name;
    }
    // map position: x = round((lon + 180) x 65536 / 360), y = round((90 - lat) x 65536 / 180)
    EXPECT_EQ(cities[0].x, 42665); // 42665.15
    // Rounding matters here: (90 - 24.4667) x 65536 / 180 = 23859.96 must give 23860, where
    // cutting off the fraction would give 23859.
    EXPECT_EQ(cities[0].y, 23860); // 23859.96
    // 180 west is the left edge of the map. The same meridian written as 180 east lands on the
    // right edge, 65536, so the letter decides between the two.
    EXPECT_EQ(cities[4].x, 0);
    EXPECT_EQ(cities[4].y, 32768);
}

// After the position a line may name the country and the region; a third token, and the
// part of a name past 83 characters, are dropped. The cities that name the same two share
// one place; without a store they have none.
TEST(ReadCity, CountryAndRegionAfterThePosition) {
    const std::string long_name(90, 'r');
    // The separators vary on purpose: tabs, runs of blanks and a carriage return before the line
    // end must not become part of a country or region.
    const std::string text =
        "Springfield 37 13N 93 18W United_States Missouri\n"
        "Rio_de_Janeiro 22 54S 43 11W Brazil\n"
        "Nowhere 1 0N 2 0E\n"
        "Extra 1 0N 2 0E\tLand\t \tArea  more words\r\n"
        "Seconds 41 17 20S 174 46 38E New_Zealand Wellington\n"
        "Long 1 0N 2 0E Land " +
        long_name +
        "\n"
        "Joplin 37 5N 94 30W United_States Missouri\n"
        "Last 1 0N 2 0E Land Area";
    const auto cities = parse(text);
    ASSERT_EQ(cities.size(), 8u);
    const std::string want[] = {
        "United_States/Missouri",
        "Brazil/",
        "",
        "Land/Area",
        "New_Zealand/Wellington",
        "Land/" + std::string(83, 'r'),
        "United_States/Missouri",
        "Land/Area",
    };
    for (std::size_t i = 0; i < cities.size(); ++i) EXPECT_EQ(place_text(cities[i]), want[i]) << cities[i].name;
    // Eight cities, less the one without a place and the two that repeat an earlier pair, leave
    // five places.
    EXPECT_EQ(parsed_places.size(), 5u);
    // Compares addresses, not texts: equal names in two separate places would pass the loop above
    // but not this.
    EXPECT_EQ(cities[6].place, cities[0].place);
    EXPECT_EQ(cities[7].place, cities[3].place);
    EXPECT_NEAR(cities[0].longitude, -(93 + 18 / 60.0), 1e-12);

    std::vector<city_t> bare;
    read_city_list(text.data(), text.size(), bare);
    ASSERT_EQ(bare.size(), 8u);
    for (const city_t& c : bare) EXPECT_EQ(c.place, nullptr) << c.name;
}

TEST(ReadCity, OffTheEarthCoordinatesAreSkipped) {
    int skipped = 0;
    // Three lines break a bound: latitude 95, a negative degree field, and 180 degrees 1 minute,
    // which is about 180.017. The bounds themselves are allowed, so "Edge" at 90 south, 180 east
    // stays.
    const auto cities = parse(
        "Nowhere 95 0N 10 0E\n"
        "Kept 10 0N 10 0E\n"
        "Far -4 0N 10 0E\n" // a negative degree field reads as a huge unsigned one
        "Edge 90 0S 180 0E\n"
        "Beyond 10 0N 180 1E\n",
        &skipped);
    EXPECT_EQ(skipped, 3);
    ASSERT_EQ(cities.size(), 2u);
    EXPECT_EQ(cities[0].name, "Kept");
    EXPECT_EQ(cities[1].name, "Edge");
    // Positions run from 0 to 65536 with both ends included, so the largest value does not fit in
    // 16 unsigned bits.
    EXPECT_EQ(cities[1].x, 65536);
    EXPECT_EQ(cities[1].y, 65536);
}

TEST(ReadCity, ThePolesAndTheDateLineAreOnTheEarth) {
    struct row {
        const char* line;
        double lat, lon;
        std::int32_t x, y;
    };
    // By_Seconds reaches the limits only as a sum: 89 + 59/60 + 60/3600 = 90. A range check has to
    // look at the finished value and let it through although no single field says 90.
    const row rows[] = {
        {"North_Pole 90 0N 0 0E", 90, 0, 32768, 0},          {"South_Pole 90 0S 0 0E", -90, 0, 32768, 65536},
        {"East_Edge 0 0N 180 0E", 0, 180, 65536, 32768},     {"West_Edge 0 0N 180 0W", 0, -180, 0, 32768},
        {"By_Seconds 89 59 60N 179 59 60W", 90, -180, 0, 0},
    };
    for (const auto& c : rows) {
        // Starts at -1 so that the check for 0 passes only when parse() has really stored a count.
        int skipped = -1;
        const auto cities = parse(c.line, &skipped);
        EXPECT_EQ(skipped, 0) << c.line;
        ASSERT_EQ(cities.size(), 1u) << c.line;
        EXPECT_DOUBLE_EQ(cities[0].latitude, c.lat) << c.line;
        EXPECT_DOUBLE_EQ(cities[0].longitude, c.lon) << c.line;
        EXPECT_EQ(cities[0].x, c.x) << c.line;
        EXPECT_EQ(cities[0].y, c.y) << c.line;
    }
}

// The list reader reads common lines at once; every line must come out as read_city reads it
// field by field: the same cities, values to the last bit, and the same lines skipped.
city_place_store field_places;

// Calls read_city until it reports the end of the text, counting bad coordinates and keeping the
// other cities. The places go to a store of their own, so they stay alive while parse() refills
// parsed_places for the comparison. Clearing that store ends the places of the previous result, so
// use one result before asking for the next. The next pointers are not linked here.
std::vector<city_t> field_by_field(const std::string& text, int& skipped) {
    text_scanner in(text.data(), text.size());
    field_places.clear();
    std::vector<city_t> cities;
    skipped = 0;
    for (;;) {
        // A new record for each read, so that nothing from the city before, such as its place, can
        // carry over.
        city_t city;
        const city_read_status status = read_city(in, city, &field_places);
        if (status == city_read_status::end_of_file) break;
        if (status == city_read_status::bad_coordinate)
            ++skipped;
        else
            cities.push_back(std::move(city));
    }
    return cities;
}

// Numbers are compared exactly, with no tolerance. Places are compared by text because the two
// sides may keep them in different stores, and next is left out because field_by_field() does not
// link its cities. A wrong count ends this helper but not the calling test.
void expect_same_cities(const std::vector<city_t>& got, const std::vector<city_t>& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].name, want[i].name) << what << " city " << i;
        EXPECT_EQ(place_text(got[i]), place_text(want[i])) << what << " city " << i;
        EXPECT_EQ(got[i].latitude, want[i].latitude) << what << " city " << i;
        EXPECT_EQ(got[i].longitude, want[i].longitude) << what << " city " << i;
        EXPECT_EQ(got[i].x, want[i].x) << what << " city " << i;
        EXPECT_EQ(got[i].y, want[i].y) << what << " city " << i;
    }
}

TEST(ReadCity, ListReadsEveryLineAsFieldByField) {
    const std::string long_name(90, 'n');
    // Mixes plain lines with ones that are awkward to take in one go: signs, missing or wrong
    // letters, very long numbers, control characters, fields with no blank between them and fields
    // that continue on the next line. "Last" has no line end and must stay the final entry, or the
    // line after it would run into it.
    const char* lines[] = {
        "Oslo 59 55N 10 45E\n",
        "lower 1 2s 3 4w\n",
        "Tabs\t12\t5n\t7\t8e  rest 1 2N\n",
        "  Indented 1 1N 1 1E\n",
        "CRLF 33 0S 151 12E\r\n",
        "Seconds 41 17 20S 174 46 38E\n",
        "Signed +1 0N -2 0E\n",
        "NoLetter 10 20 30 40\n",
        "BadLetter 10 20X 30 40E\n",
        "Huge 4294967296 0N 0 0E\n",
        "Nine 123456789 0N 0 0E\n",
        "Split 10 20N\n30 40W\n",
        "\n",
        "Ctrl\x01name 1 0N 2 0E\n",
        "VT\v1 0N 2 0E\n",
        "Pole 90 0N 180 0W\n",
        "Past 90 1N 0 0E\n",
        "Wide 0 0N 180 1E\n",
        "Joined 1 2N3 4E\n",
        "OnlyName\n",
        "Half 1 2N\n",
        "Placed 37 13N 93 18W United_States Missouri\n",
        "Country 22 54S 43 11W Brazil\n",
        "Three 1 1N 1 1E A B C\n",
        "SecondsPlaced 41 17 20S 174 46 38E New_Zealand Wellington\n",
        "SplitPlaced 10 20N\n30 40W Chile Biobio\n",
        // A region beyond the part of the line that is looked at.
        "Far 1 1N 1 1E Land "
        "                                                                                                    "
        "                                                                                                    "
        "                                                                                                    Area\n",
        "Last 1 2N 3 4E",
    };
    std::string all = long_name + " 1 2N 3 4E\n";
    for (const char* line : lines) all += line;
    // Each line alone (and each after the ones before it), then the whole list.
    std::string text;
    // A line with missing fields, such as "Half 1 2N", may read on into the line after it. Growing
    // the text one line at a time tries such a line both at the very end and with more lines
    // following.
    for (const char* line : lines) {
        text += line;
        for (const std::string& t : {std::string(line), text}) {
            int want_skipped = 0;
            const auto want = field_by_field(t, want_skipped);
            int got_skipped = -1;
            const auto got = parse(t, &got_skipped);
            EXPECT_EQ(got_skipped, want_skipped) << t;
            expect_same_cities(got, want, t);
        }
    }
    int want_skipped = 0;
    const auto want = field_by_field(all, want_skipped);
    int got_skipped = -1;
    expect_same_cities(parse(all, &got_skipped), want, "all");
    EXPECT_EQ(got_skipped, want_skipped);
}

TEST(ReadCity, EmptyAndBlankFilesHoldNoCities) {
    // Blank lines must lead to the end of the file and not to a city with an empty name.
    for (const char* text : {"", " \n\t\n", "\n\n"}) EXPECT_TRUE(parse(text).empty()) << '"' << text << '"';
}

// Gives the file two good cities, so a loaded list has a head and one link to follow, and puts the
// file number in the second name to show which file a list came from. extra starts on a fresh line
// and should hold whole lines.
void write_cities(const temp_folder& dir, int file, const std::string& first_name, const std::string& extra = "") {
    dir.write("cities.file." + std::to_string(file),
              first_name + " 1 0N 1 0E\nSecond_" + std::to_string(file) + " 2 0S 2 0W\n" + extra);
}

TEST(LoadCities, ListsFollowTheLoadedLevels) {
    struct row {
        const char* what;
        std::int32_t limit_before;
        std::vector<int> files;
        std::int32_t limit_after;
        int lists;         // how many lists are filled, from list 0
        int missing;       // the file the message names, 0 for none
        const char* level; // the level the message says the zoom stops at
    };
    // The limit decides how many files are wanted: 0 wants file 1, 1 wants files 1 and 2, and 3
    // wants all three. A missing file f lowers the limit to f - 2 but not below 0: file 3 gives 1,
    // files 2 and 1 both give 0. Loading ends at the first missing file, so with file 2 gone, list
    // 3 stays empty although file 3 is there.
    const row rows[] = {
        {"all loaded", 3, {1, 2, 3}, 3, 3, 0, ""},
        {"High level missing: file 3 not read", 1, {1, 2, 3}, 1, 2, 0, ""},
        {"Medium missing: Low list only", 0, {1, 2, 3}, 0, 1, 0, ""},
        {"third file missing", 3, {1, 2}, 1, 2, 3, "Medium"},
        {"second file missing", 3, {1, 3}, 0, 1, 2, "Low"},
        {"first file missing: Low stays drawable", 3, {2, 3}, 0, 0, 1, "Low"},
    };
    for (const auto& c : rows) {
        temp_folder dir;
        for (int f : c.files) write_cities(dir, f, "City_" + std::to_string(f));
        view_state view;
        map_layers maps;
        // Has to come before load_cities(), which takes from this limit which files to read.
        view.view.update([&c](view_t& v) { v.zoom_limit_level = c.limit_before; });
        recording_progress progress;
        load_cities(maps, view.view, progress, dir.path());
        EXPECT_EQ(view.view.snapshot().zoom_limit_level, c.limit_after) << c.what;
        // One step of 9 is reported for each list filled and none for a file that is missing.
        EXPECT_EQ(progress.steps, std::vector<int>(static_cast<std::size_t>(c.lists), 9)) << c.what;
        // Stays empty when no file is missing, so the comparison below also proves that a file the
        // limit does not ask for causes no message.
        std::vector<std::string> told;
        if (c.missing != 0)
            told.push_back("Can't find city file " + dir.path() + "/cities.file." + std::to_string(c.missing) +
                           ". The map does not zoom in past its " + c.level + " level without it.");
        EXPECT_EQ(progress.errors, told) << c.what;
        for (int i = 0; i < 3; ++i) {
            const city_t* head = maps.city_lists[static_cast<std::size_t>(i)];
            if (i >= c.lists) {
                EXPECT_EQ(head, nullptr) << c.what << " list " << i;
                continue;
            }
            ASSERT_NE(head, nullptr) << c.what << " list " << i;
            EXPECT_EQ(head->name, "City_" + std::to_string(i + 1)) << c.what;
            ASSERT_NE(head->next, nullptr) << c.what;
            EXPECT_EQ(head->next->name, "Second_" + std::to_string(i + 1)) << c.what;
            EXPECT_EQ(head->next->next, nullptr) << c.what;
        }
    }
}

// A list longer than the reader's piece of the file: lines across the piece boundaries come
// out as from the list held whole.
TEST(LoadCities, ALongFileReadsLikeTheListHeldWhole) {
    std::string text;
    // Latitudes stay at or below 89 59 and longitudes below 180, so no line may be skipped. Every
    // seventh line gets an extra 5 that makes its coordinate three fields long, and every fourth
    // names a place. The varying line lengths shift where a piece boundary cuts a line.
    for (int i = 0; text.size() < 200 * 1024; ++i)
        text += "City_" + std::to_string(i) + " " + std::to_string(i % 90) + " " + std::to_string(i % 60) +
                (i % 2 ? "N " : "S ") + std::to_string(i % 180) + (i % 7 ? " " : " 5 ") + std::to_string(i % 60) +
                (i % 3 ? "E" : "W") + (i % 4 ? std::string() : " Land_" + std::to_string(i % 5) + " Area") + "\n";
    temp_folder dir;
    dir.write("cities.file.1", text);
    // The limit is left as a new view has it. Only file 1 exists, so the check for no errors
    // relies on that default asking for the first list alone.
    view_state view;
    map_layers maps;
    // Must be set before loading, as places are kept only for a marked list.
    maps.keep_city_places[0] = true;
    recording_progress progress;
    load_cities(maps, view.view, progress, dir.path());
    EXPECT_TRUE(progress.errors.empty());
    expect_same_cities(maps.city_store[0], parse(text), "file");
    int skipped = 0;
    // A second yardstick: the field by field count would show cities that parse() and the loader
    // both lose in the same way.
    EXPECT_EQ(maps.city_store[0].size(), field_by_field(text, skipped).size());
    EXPECT_EQ(maps.city_places[0].size(), 5u);

    // A list not marked keeps no places.
    map_layers plain;
    EXPECT_FALSE(plain.keep_city_places[0]);
    load_cities(plain, view.view, progress, dir.path());
    ASSERT_EQ(plain.city_store[0].size(), maps.city_store[0].size());
    for (const city_t& c : plain.city_store[0]) ASSERT_EQ(c.place, nullptr) << c.name;
    EXPECT_TRUE(plain.city_places[0].empty());
}

TEST(LoadCities, BadLinesAreReportedOnceAFile) {
    temp_folder dir;
    // Latitude 100 and longitude 200 are out of range, so the file holds two good lines and two
    // bad ones, which must share a single message.
    write_cities(dir, 1, "One", "Bad_A 100 0N 0 0E\nBad_B 0 0N 200 0E\n");
    view_state view;
    map_layers maps;
    view.view.update([](view_t& v) { v.zoom_limit_level = 0; });
    recording_progress progress;
    load_cities(maps, view.view, progress, dir.path());
    ASSERT_EQ(progress.errors.size(), 1u);
    EXPECT_NE(progress.errors[0].find(dir.file("cities.file.1")), std::string::npos) << progress.errors[0];
    EXPECT_NE(progress.errors[0].find("2 lines"), std::string::npos) << progress.errors[0];
    ASSERT_NE(maps.city_lists[0], nullptr);
    // The good cities are still linked to each other and neither bad line was added behind them.
    EXPECT_EQ(maps.city_lists[0]->next->next, nullptr);
}

TEST(LoadCities, AFileThatCannotBeReadIsToldAndLimitsTheZoom) {
    struct row {
        int file;
        bool fifo; // else a sparse file over the limit
        std::int32_t limit_after;
        const char* message; // %s: the file's path
    };
    const row rows[] = {
        {2, true, 0, "Can't read city file %s"},
        {3, true, 1, "Can't read city file %s"},
        {1, false, 0, "File %s is too large to read (more than 64 MiB)"},
    };
    for (const auto& c : rows) {
        temp_folder dir;
        for (int f = 1; f <= 3; ++f) write_cities(dir, f, "City_" + std::to_string(f));
        const std::string path = dir.file("cities.file." + std::to_string(c.file));
        // Opening a pipe for reading normally waits until someone writes to it, so a loader that
        // simply opened it would hang; hence run_promptly below. The sparse file is one byte over
        // the limit, the smallest size to be refused, and takes hardly any disk space.
        if (c.fifo)
            testing::make_fifo(path);
        else
            testing::make_sparse(path, city_file_limit + 1);
        view_state view;
        map_layers maps;
        view.view.update([](view_t& v) { v.zoom_limit_level = 3; });
        recording_progress progress;
        testing::run_promptly([&] { load_cities(maps, view.view, progress, dir.path()); }, {path});
        EXPECT_EQ(view.view.snapshot().zoom_limit_level, c.limit_after) << path;
        std::string expected = c.message;
        // Each message in the table needs its %s: without one, find() returns npos and replace()
        // throws.
        expected.replace(expected.find("%s"), 2, path);
        EXPECT_EQ(progress.errors, std::vector<std::string>{expected}) << path;
        EXPECT_EQ(maps.city_lists[static_cast<std::size_t>(c.file - 1)], nullptr) << path;
    }
}

} // namespace
} // namespace hop
