// The cache readers: coordinates, the three record formats, and the start-up load order.

#include "location/cache_readers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../base/file_fixtures.h"
#include "location/cache_places.h"

namespace hop {
namespace {

// Feeds cache text to the readers, from memory and from files, and checks what lands in the
// location table. The path is mostly the same: text goes through a reader into a `location_table`,
// `expect_entries` looks addresses up in it, and `recording_ui` collects the stages, steps and
// errors the reader reports on the way. The buffer tests pin down one record format at a time. The
// `CacheFiles` tests write real files into a folder of their own and run the whole start-up load,
// where the order of the files decides which entry an address keeps.
struct recording_ui final : load_progress {
    std::vector<std::string> events;
    // Starts at -1 because 0 is a range a reader can really report for a short text; -1 left over
    // means `progress_range` was not called.
    int range = -1;
    int steps = 0;
    void progress_stage(std::string_view text) override { events.push_back("stage " + std::string(text)); }
    void progress_range(int low, int high) override {
        EXPECT_EQ(low, 0);
        range = high;
    }
    // Adds up rather than keeping the last value, so the tests check the total and do not care
    // whether a reader reports its steps singly or in groups.
    void progress_step(int n) override { steps += n; }
    void show_error(std::string_view message) override { events.push_back("error " + std::string(message)); }
};

// South and west come back negative, in either letter case, and a letter that is missing or stands
// apart leaves the value positive. Seconds are optional: "12 30 36S" is 12 + 30/60 + 36/3600 =
// 12.51, negated, while "37 52s" stops after the minutes.
TEST(ReadCoordinate, ReadsDegreesMinutesSecondsAndTheLetter) {
    const struct {
        const char* text;
        double value;
    } rows[] = {
        {"37 52s", -(37 + 52 / 60.0)},
        {"145 8 30E", 145 + 8 / 60.0 + 30 / 3600.0},
        {"0 0N", 0.0},
        {"12 30W", -12.5},
        {"12 30n", 12.5},
        {"12 30 36S", -(12.5 + 0.01)},
        {"12 30 36w", -(12.5 + 0.01)},
        {"12 30 36N", 12.5 + 0.01},
        {"12 30 S", 12.5},    // a letter set apart from its number is not seen
        {"  7\n  15e", 7.25}, // white space between the numbers may be anything
        {"", 0.0},
        {"x", 0.0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        // The scanner is given a pointer and a length, so the string has to stay alive until the
        // reading is done.
        const std::string text = r.text;
        text_scanner in(text.data(), text.size());
        EXPECT_DOUBLE_EQ(read_coordinate(in), r.value);
    }
}

// Two coordinates in a row can be told apart only by the letter: the S on "52S" ends the first
// one, so 145 is not taken for its seconds. The second has all three parts and comes to about
// 145.14.
TEST(ReadCoordinate, ConsumesOneCoordinateAndLeavesTheRest) {
    const std::string text = "37 52S 145 8 30E next";
    text_scanner in(text.data(), text.size());
    EXPECT_LT(read_coordinate(in), 0);
    EXPECT_GT(read_coordinate(in), 145);
    std::string rest;
    // The return value is the length of the token, and 255 is the most characters it may take.
    EXPECT_EQ(in.read_token(rest, 255), 4u);
    EXPECT_EQ(rest, "next");
}

// Holds plain pointers, so any text a row refers to must outlive the `expect_entries` call.
// Latitude and longitude are magnitudes; the side of the equator or meridian is in the words.
struct expected_entry {
    const char* address;
    const char* name; // "-" for no entry
    double latitude;
    const char* lat_word;
    double longitude;
    const char* lon_word;
};

// The ASSERT in here returns from this helper only: the remaining rows go unchecked, but the
// calling test carries on.
void expect_entries(const location_table& t, std::initializer_list<expected_entry> rows) {
    for (const expected_entry& r : rows) {
        SCOPED_TRACE(r.address);
        const entry_t* e = t.find_entry(r.address);
        // The conversion to `std::string` makes this compare characters; two `const char*` would
        // compare addresses. The branch must come before the entry is dereferenced, since null is
        // the expected result here.
        if (std::string(r.name) == "-") {
            EXPECT_EQ(e, nullptr);
            continue;
        }
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->name, r.name);
        // The readers turn a signed coordinate into a magnitude and a word, so "37 52s" is checked
        // as +37.866… with "South". The tolerance covers rounding in the sums of minutes and
        // seconds.
        EXPECT_NEAR(e->latitude, r.latitude, 1e-9);
        EXPECT_STREQ(e->lat_hemisphere, r.lat_word);
        EXPECT_NEAR(e->longitude, r.longitude, 1e-9);
        EXPECT_STREQ(e->lon_hemisphere, r.lon_word);
    }
}

TEST(CacheReaders, HostsRecords) {
    const std::string text =
        "192.0.2.10 melbourne 37 52s 145 8 30E\n"
        "192.0.2.11 gulf 0 0N 0 0E\n"
        "192.0.2.12\nsplit-over-lines\n12 30N\n3 0w\n" // line ends have no meaning
        "192.0.2.13 trailing";                         // no coordinates: both read as 0
    location_table t;
    recording_ui ui;
    load_hosts_cache_buffer(t, text.data(), text.size(), ui);
    expect_entries(t, {
                          {"192.0.2.10", "melbourne", 37 + 52 / 60.0, "South", 145 + 8 / 60.0 + 30 / 3600.0, "East"},
                          {"192.0.2.11", "gulf", 0, "North", 0, "East"},
                          {"192.0.2.12", "split-over-lines", 12.5, "North", 3, "West"},
                          {"192.0.2.13", "trailing", 0, "North", 0, "East"},
                      });
    // The range is worked out from the size of the text, not by counting records: these 123 bytes
    // divided by 62 give 1, although four records are read.
    EXPECT_EQ(ui.range, static_cast<int>(text.size() / 62));
    EXPECT_TRUE(ui.events.empty());
}

TEST(CacheReaders, NetworksRecordsAndLongestPrefix) {
    const std::string text =
        "198.51 40 0N 74 0W wide\n"
        "198.51.100 52 22N 4 53E amsterdam\n"
        "198.51.100.77 33 52S 151 12E one-host\n"
        "198.51.300 1 0N 1 0E bad-part\n" // rejected, reading goes on
        "1.2.3.4.5 1 0N 1 0E too-long\n"
        "203.0 10 0 0s 20 0 0e last\n";
    location_table t;
    recording_ui ui;
    load_networks_cache_buffer(t, text.data(), text.size(), ui);
    expect_entries(t, {
                          {"198.51.1.1", "wide", 40, "North", 74, "West"},
                          {"198.51.100.1", "amsterdam", 52 + 22 / 60.0, "North", 4 + 53 / 60.0, "East"},
                          {"198.51.100.77", "one-host", 33 + 52 / 60.0, "South", 151.2, "East"},
                          {"203.0.113.9", "last", 10, "South", 20, "East"},
                          {"1.2.3.4", "-", 0, "", 0, ""},
                      });
    // Six records are read and two have bad prefixes, so four are left. A rejected record still
    // has its coordinates and name consumed, or "last" would be read out of step.
    EXPECT_EQ(t.size(), 4u);
    EXPECT_EQ(ui.range, static_cast<int>(text.size() / 38));
    EXPECT_GE(ui.steps, 6);
}

TEST(CacheReaders, PlainAndUnusualLayoutsReadAlike) {
    // Records laid out one a line with single blanks, and the same kind of records with tabs,
    // line ends inside a record, signs, leading zeros, other letter cases and a last line
    // without its end: each is read as the scanf-like token stream reads it.
    const std::string networks =
        "10.1 12 30N 45 15 36W plain\n"
        "10.2\t12 30n\t 45 15 36w\ttabs\r\n"
        "10.3 1 0N\n2 0E\nsplit\n"
        "10.4 0000000001 30N 2 0E ten-digits\n"
        "10.5 +1 0N 2 0E plus-sign\n"
        "10.6 5 0 30s 6 0 30E seconds\n"
        "10.7 3 0S 4 0W no-line-end";
    location_table t;
    recording_ui ui;
    load_networks_cache_buffer(t, networks.data(), networks.size(), ui);
    // Carriage returns count as white space, so the name is "tabs" without a trailing "\r". The
    // ten-digit degree field is 1 after its zeros, and with 30 minutes gives 1.5.
    expect_entries(t, {
                          {"10.1.0.1", "plain", 12.5, "North", 45 + 15 / 60.0 + 36 / 3600.0, "West"},
                          {"10.2.0.1", "tabs", 12.5, "North", 45 + 15 / 60.0 + 36 / 3600.0, "West"},
                          {"10.3.0.1", "split", 1, "North", 2, "East"},
                          {"10.4.0.1", "ten-digits", 1.5, "North", 2, "East"},
                          {"10.5.0.1", "plus-sign", 1, "North", 2, "East"},
                          {"10.6.0.1", "seconds", 5 + 30 / 3600.0, "South", 6 + 30 / 3600.0, "East"},
                          {"10.7.0.1", "no-line-end", 3, "South", 4, "West"},
                      });
    // One step for each of the seven records, and no more, because the text stops right after the
    // last name.
    EXPECT_EQ(ui.steps, 7);
    EXPECT_TRUE(ui.events.empty());

    // The records are deliberately not in address order: look-ups must find each of them whichever
    // way the file is sorted.
    const std::string hosts =
        "192.0.2.3 host-c\n1 0S 2 0W\n"
        "192.0.2.1 host-a 1 0N 2 0E\n"
        "192.0.2.2\thost-b\t1 0 0n\t2 0 0w  \n";
    location_table h;
    recording_ui hui;
    load_hosts_cache_buffer(h, hosts.data(), hosts.size(), hui);
    expect_entries(h, {
                          {"192.0.2.1", "host-a", 1, "North", 2, "East"},
                          {"192.0.2.2", "host-b", 1, "North", 2, "West"},
                          {"192.0.2.3", "host-c", 1, "South", 2, "West"},
                      });
    // The white space after the last record leads to one more attempt to read, which counts as a
    // step but adds no entry and reports no error.
    EXPECT_EQ(hui.steps, 4); // three records and the blank at the end
}

// This format is read line by line, unlike the other two, so a line that cannot be used is dropped
// without shifting the fields of the next. Numbers may have an exponent or be hexadecimal: "1e1"
// is 10 and "0x10" is 16.
TEST(CacheReaders, UpdateLines) {
    // 21 + 300 + 8 = 329 characters before the line end, with six well-formed fields, so length is
    // the only reason to skip it.
    const std::string long_line = "192.0.2.50 long-name " + std::string(300, 'x') + " 1 n 2 e\n";
    // 254 characters, then what reads as a record of its own if the line is cut there.
    const std::string cut_line = "192.0.2.60 pad" + std::string(240, 'x') + "192.0.2.61 tail 1 n 2 e\n";
    const std::string text =
        "192.0.2.1 first 10.5 n 20.25 e\n"
        "192.0.2.1 second 11.5 n 21.25 e\n" // the later line wins
        "192.0.2.2 upper 5 N 6 E\n"         // only 'n' and 'e' mean north and east
        "192.0.2.3 short 5 n 6\n"           // five fields: skipped
        "192.0.2.4 other 7.75 s 8 w\n" +
        long_line + // lines over 254 characters are skipped whole
        cut_line + "192.0.2.5 after 1e1 n 0x10 e\n";
    location_table t;
    recording_ui ui;
    load_update_cache_buffer(t, text.data(), text.size(), ui);
    expect_entries(t, {
                          {"192.0.2.1", "second", 11.5, "North", 21.25, "East"},
                          {"192.0.2.2", "upper", 5, "South", 6, "West"},
                          {"192.0.2.3", "-", 0, "", 0, ""},
                          {"192.0.2.4", "other", 7.75, "South", 8, "West"},
                          {"192.0.2.50", "-", 0, "", 0, ""},
                          {"192.0.2.61", "-", 0, "", 0, ""},
                          {"192.0.2.5", "after", 10, "North", 16, "East"},
                      });
    EXPECT_EQ(ui.range, static_cast<int>(text.size() / 54));
    EXPECT_EQ(ui.steps, 8); // every line read, taken or skipped
    // Both overlong lines share one message, which names the first of them and counts the other.
    // The line with five fields is skipped without a message. The path is the reader's default, as
    // the call above passes none.
    EXPECT_EQ(ui.events, std::vector<std::string>{"error cache_files//update.cache line 6: a line longer than 254 "
                                                  "characters (and 1 more line)"});
}

// `strtod` and its relatives follow LC_NUMERIC: with a decimal comma they would stop at the point
// and read "10.5" as 10. The reader must give 10.5 in any locale.
TEST(CacheReaders, UpdateNumbersIgnoreTheProcessLocale) {
    const char* set = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    // `setlocale` returns null and changes nothing when a locale is not installed, so the second
    // name can be tried directly.
    if (set == nullptr) set = std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    if (set == nullptr)
        GTEST_SKIP() << "no locale with a decimal comma (de_DE.UTF-8 or fr_FR.UTF-8) is installed; "
                        "the bootstrap generates de_DE.UTF-8 with localedef";
    // Without a comma in force the test would pass even for a reader that depends on the locale.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    const std::string text = "192.0.2.1 a 10.5 n 20.25 e\n";
    location_table t;
    silent_load_progress ui;
    load_update_cache_buffer(t, text.data(), text.size(), ui);
    // The locale belongs to the whole process, so it goes back to "C" before the results are
    // checked and before other tests run.
    std::setlocale(LC_NUMERIC, "C");
    expect_entries(t, {{"192.0.2.1", "a", 10.5, "North", 20.25, "East"}});
}

// The whole 600-character token has to be consumed even though only part of it can be held.
// Otherwise its tail would be read as the degrees and the fields after it would move along by one.
// The second record shows that reading is still in step, and its one-part prefix "10" covers
// 10.0.0.1.
TEST(CacheReaders, OverlongTokensAreCutNotOverrun) {
    const std::string text = std::string(600, 'a') + " 1 0N 1 0E name\n10 1 0N 2 0E ok\n";
    location_table t;
    silent_load_progress ui;
    load_networks_cache_buffer(t, text.data(), text.size(), ui);
    expect_entries(t, {{"10.0.0.1", "ok", 1, "North", 2, "East"}});
}

// The limits are inclusive and apply to the finished sum: 90 0S and 180 0W are kept, while 180 1W
// is 180 + 1/60 and is dropped. In the update cache the number itself may not be negative, since
// the letter gives the side, and "nan" is rejected as well.
TEST(CacheReaders, LinesOffTheEarthAreSkippedAndCounted) {
    struct row {
        const char* what;
        // The readers share this signature, so one loop can drive them. Default arguments do not
        // work through a function pointer, which is why the loop passes the file name itself.
        void (*reader)(location_table&, const char*, std::size_t, load_progress&, const std::string&);
        std::string text;
        std::vector<expected_entry> kept;
        const char* message;
    };
    const row rows[] = {
        {"networks",
         load_networks_cache_buffer,
         "10.1 10 0N 20 0E kept\n"
         "10.2 91 0N 20 0E north-of-the-pole\n"
         "10.3\n\n10 0N 180 1W past-the-date-line\n" // counted at the line the record starts on
         "10.4 -4 0N 20 0E negative-degrees\n"       // read unsigned: 4294967292 degrees
         "10.5 10 0N 20 0 -1E negative-seconds-are-fine\n"
         "10.6 90 0S 180 0W edge\n",
         {{"10.1.0.1", "kept", 10, "North", 20, "East"},
          {"10.2.0.1", "-", 0, "", 0, ""},
          {"10.3.0.1", "-", 0, "", 0, ""},
          {"10.4.0.1", "-", 0, "", 0, ""},
          {"10.5.0.1", "negative-seconds-are-fine", 10, "North", 20 - 1 / 3600.0, "East"},
          {"10.6.0.1", "edge", 90, "South", 180, "West"}},
         "cache_files//networks.cache line 2: position off the earth (and 2 more lines)"},
        {"hosts",
         load_hosts_cache_buffer,
         "192.0.2.1 kept 1 0N 2 0E\n"
         "192.0.2.2 bad 1 0N 4294967295 0E\n"
         "192.0.2.3 edge 90 0N 180 0E\n",
         {{"192.0.2.1", "kept", 1, "North", 2, "East"},
          {"192.0.2.2", "-", 0, "", 0, ""},
          {"192.0.2.3", "edge", 90, "North", 180, "East"}},
         "cache_files//hosts.cache line 2: position off the earth"},
        {"update",
         load_update_cache_buffer,
         "192.0.2.1 north 90.5 n 1 e\n"
         "192.0.2.2 kept 90 n 180 e\n"
         "192.0.2.3 negative -1 n 1 e\n"
         "192.0.2.4 east 1 n 180.01 e\n"
         "192.0.2.5 nan nan n 1 e\n",
         {{"192.0.2.1", "-", 0, "", 0, ""},
          {"192.0.2.2", "kept", 90, "North", 180, "East"},
          {"192.0.2.3", "-", 0, "", 0, ""},
          {"192.0.2.4", "-", 0, "", 0, ""},
          {"192.0.2.5", "-", 0, "", 0, ""}},
         "cache_files//update.cache line 1: position off the earth (and 3 more lines)"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        location_table t;
        recording_ui ui;
        r.reader(t, r.text.data(), r.text.size(), ui, std::string("cache_files//") + r.what + ".cache");
        // One row for each call, so a missing entry ends only its own check and the later rows are
        // still compared.
        for (const expected_entry& e : r.kept) expect_entries(t, {e});
        // Compares the whole list: exactly one event, however many lines of the text were bad.
        EXPECT_EQ(ui.events, std::vector<std::string>{std::string("error ") + r.message});
    }
}

// Tries the overlong field in different places: as the last field of a record, as the first, and
// in a hosts record with the coordinates still to come. In each case the record is lost and the
// next one is read from its proper start.
TEST(CacheReaders, AFieldTooLongSkipsItsLineAndNoMore) {
    const std::string long_name(300, 'n');
    const std::string networks = "10.1 1 0N 2 0E " + long_name + "\n10.2 3 0N 4 0E second\n" + long_name +
                                 " 5 0N 6 0E long-prefix\n10.3 7 0N 8 0E third\n";
    location_table t;
    recording_ui ui;
    load_networks_cache_buffer(t, networks.data(), networks.size(), ui);
    expect_entries(t, {{"10.1.0.1", "-", 0, "", 0, ""},
                       {"10.2.0.1", "second", 3, "North", 4, "East"},
                       {"10.3.0.1", "third", 7, "North", 8, "East"}});
    // Neither bad record may leave an entry behind, not even under a shortened prefix or name.
    EXPECT_EQ(t.size(), 2u);
    EXPECT_EQ(ui.events, std::vector<std::string>{"error cache_files//networks.cache line 1: a field longer than "
                                                  "255 characters (and 1 more line)"});

    // The second name has exactly 255 characters and is kept whole, which fixes the limit as
    // inclusive; the 300-character one goes over it.
    const std::string hosts =
        "192.0.2.1 " + long_name + " 1 0N 2 0E\n192.0.2.2 " + std::string(255, 'h') + " 3 0N 4 0E\n";
    location_table h;
    recording_ui hui;
    load_hosts_cache_buffer(h, hosts.data(), hosts.size(), hui);
    // The temporary string behind `c_str()` lives until the end of this full statement, so the
    // pointer is good for the duration of the call.
    expect_entries(
        h, {{"192.0.2.1", "-", 0, "", 0, ""}, {"192.0.2.2", std::string(255, 'h').c_str(), 3, "North", 4, "East"}});
    EXPECT_EQ(hui.events, std::vector<std::string>{"error cache_files//hosts.cache line 1: a field longer than "
                                                   "255 characters"});
}

// Gives each test a folder of its own under the system's temporary directory. The process id and
// the test name are both in its name, so test programs running at the same time do not touch each
// other's files.
class CacheFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ =
            std::filesystem::temp_directory_path() / ("hop_cache_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_ / "cache_files");
    }
    // Runs after failed assertions too, and takes along whatever else a test put below the folder.
    // A symbolic link is removed as a link, without following it.
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // The stream is a temporary, so the file is closed and its bytes written out by the end of the
    // statement, before a loader opens it. Opening truncates, so a second call replaces the
    // earlier contents.
    void write(const char* file, const std::string& text) { std::ofstream(dir_ / "cache_files" / file) << text; }
    std::string dir() const { return dir_.string(); }

private:
    std::filesystem::path dir_;
};

TEST_F(CacheFiles, LaterFilesWinUpdateThenHostsThenNetworks) {
    write("update.cache", "192.0.2.1 from-update 1 n 1 e\n192.0.2.2 only-update 2 n 2 e\n");
    write("hosts.cache", "192.0.2.1 from-hosts 3 0N 3 0E\n10.1.2.3 host 5 0N 5 0E\n");
    write("networks.cache", "10.1 6 0N 6 0E network\n10.1.2.3 7 0N 7 0E network-host\n");
    location_table t;
    recording_ui ui;
    // An empty second path means there is no user update cache to read.
    load_location_caches(t, cache_places{dir(), ""}, ui);
    expect_entries(t, {
                          {"192.0.2.1", "from-hosts", 3, "North", 3, "East"},
                          {"192.0.2.2", "only-update", 2, "North", 2, "East"},
                          {"10.1.2.3", "network-host", 7, "North", 7, "East"},
                          {"10.1.9.9", "network", 6, "North", 6, "East"},
                      });
    EXPECT_EQ(ui.events, (std::vector<std::string>{"stage Loading update cache", "stage Loading hosts cache",
                                                   "stage Loading networks cache"}));
}

// The user's own update cache is taken after every installed cache: its address keeps the
// user's position at the next start whatever the hosts and networks caches say of it, and
// the entry says it is a correction.
TEST_F(CacheFiles, TheUsersCorrectionsWinOverEveryCache) {
    write("update.cache", "192.0.2.3 shipped 4 n 4 e\n");
    write("hosts.cache", "192.0.2.1 from-hosts 3 0N 3 0E\n192.0.2.3 host-three 5 0N 5 0E\n");
    write("networks.cache", "192.0.2.1 7 0N 7 0E network-host\n192.0 8 0N 8 0E network\n");
    const std::string mine = dir() + "/user-update.cache";
    // Written directly because it lies outside cache_files, where `write` puts its files.
    std::ofstream(mine) << "192.0.2.1 mine 1.5 s 2.5 w\n192.0.2.2 mine-too 6 n 6 e\n";
    location_table t;
    recording_ui ui;
    load_location_caches(t, cache_places{dir(), mine}, ui);
    expect_entries(t, {
                          {"192.0.2.1", "mine", 1.5, "South", 2.5, "West"},
                          {"192.0.2.2", "mine-too", 6, "North", 6, "East"},
                          {"192.0.2.3", "host-three", 5, "North", 5, "East"}, // the shipped one loses, as before
                          {"192.0.9.9", "network", 8, "North", 8, "East"},
                      });
    // The position alone would not show where an entry came from. The user's file has the same
    // format as the shipped update cache, but its entries are marked as corrections.
    EXPECT_EQ(t.find_entry("192.0.2.1")->from, cache_file::correction);
    EXPECT_EQ(t.find_entry("192.0.2.3")->from, cache_file::hosts);
    // The user's cache is read without announcing a stage of its own.
    EXPECT_EQ(ui.events, (std::vector<std::string>{"stage Loading update cache", "stage Loading hosts cache",
                                                   "stage Loading networks cache"}));
}

// Corrections kept where earlier versions kept them (cache_files/update.cache beside the
// user's update cache) are moved to the update cache at the first start and read from it;
// once the update cache exists, or when the earlier file is a link, nothing is moved.
TEST_F(CacheFiles, EarlierCorrectionsAreMovedToTheUsersCache) {
    const std::filesystem::path home = std::filesystem::path(dir()) / "user";
    std::filesystem::create_directories(home / "cache_files");
    const std::string mine = (home / "update.cache").string();
    const std::string earlier = (home / "cache_files" / "update.cache").string();
    std::ofstream(earlier) << "192.0.2.7 kept 1 n 2 e\n";
    location_table t;
    recording_ui ui;
    // The data folder has no caches here, so the hosts and networks files are reported missing;
    // this test looks only at the table and at the files.
    load_location_caches(t, cache_places{dir(), mine}, ui);
    expect_entries(t, {{"192.0.2.7", "kept", 1, "North", 2, "East"}});
    EXPECT_EQ(t.find_entry("192.0.2.7")->from, cache_file::correction);
    EXPECT_FALSE(std::filesystem::exists(earlier));
    std::ifstream moved(mine);
    // The moved file must match byte for byte, line end included.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(moved), {}), "192.0.2.7 kept 1 n 2 e\n");

    // The update cache is there now: a later file of the earlier kind stays where it is.
    std::ofstream(earlier) << "192.0.2.8 late 1 n 2 e\n";
    // False means nothing was moved. The existing update cache must not be overwritten by the late
    // file.
    EXPECT_FALSE(adopt_earlier_update_cache(mine));
    EXPECT_TRUE(std::filesystem::exists(earlier));

    // A link in the earlier file's place is not followed, nor moved.
    std::filesystem::remove(mine);
    // Both names have to be free: an update cache still in place would be reason enough to refuse,
    // and would hide whether the link is, and `create_symlink` fails if its name is taken.
    std::filesystem::remove(earlier);
    const std::string target = dir() + "/elsewhere.cache";
    std::ofstream(target) << "192.0.2.9 theirs 1 n 2 e\n";
    std::filesystem::create_symlink(target, earlier);
    EXPECT_FALSE(adopt_earlier_update_cache(mine));
    EXPECT_FALSE(std::filesystem::exists(mine));
    EXPECT_TRUE(std::filesystem::is_symlink(earlier));
}

// The installed caches are read where they are: a newer installed hosts cache is what the
// next start sees, and nothing is copied beside the user's update cache.
TEST_F(CacheFiles, ANewerInstalledCacheIsSeenWithoutACopy) {
    const std::filesystem::path user = std::filesystem::path(dir()) / "user";
    std::filesystem::create_directories(user);
    const cache_places places{dir(), (user / "update.cache").string()};
    write("hosts.cache", "192.0.2.1 old 3 0N 3 0E\n");
    location_table first;
    // Silent, because the missing networks cache is reported on both loads and has no bearing on
    // this test.
    silent_load_progress ui;
    load_location_caches(first, places, ui);
    write("hosts.cache", "192.0.2.1 newer 9 0N 9 0E\n");
    location_table second;
    load_location_caches(second, places, ui);
    // The first table is checked after the second load, so this also shows that the two tables
    // share no entries.
    expect_entries(first, {{"192.0.2.1", "old", 3, "North", 3, "East"}});
    expect_entries(second, {{"192.0.2.1", "newer", 9, "North", 9, "East"}});
    EXPECT_TRUE(std::filesystem::is_empty(user));
}

// The networks file is loaded after the hosts file, yet its entry does not replace the host's: the
// two have different prefix lengths, and the look-up prefers the four-part match over the two-part
// one.
TEST_F(CacheFiles, AHostEntryBeatsANetworkEntryWhateverTheOrder) {
    write("hosts.cache", "10.1.2.3 host 5 0N 5 0E\n");
    write("networks.cache", "10.1 6 0N 6 0E network\n");
    location_table t;
    silent_load_progress ui;
    load_location_caches(t, cache_places{dir(), ""}, ui);
    expect_entries(t, {{"10.1.2.3", "host", 5, "North", 5, "East"}, {"10.1.2.4", "network", 6, "North", 6, "East"}});
}

// A missing update cache is normal and passes in silence; missing hosts or networks caches are
// errors, but neither stops the load.
TEST_F(CacheFiles, MissingFiles) {
    const struct {
        bool update, hosts, networks;
        std::vector<std::string> errors;
    } rows[] = {
        {false, true, true, {}}, // no update cache: silent
        {true, false, true, {"error Error opening hosts file for caching"}},
        {true, true, false, {"error Error opening network file for caching"}},
        {false,
         false,
         false,
         {"error Error opening hosts file for caching", "error Error opening network file for caching"}},
    };
    for (const auto& r : rows) {
        // Starts each row with an empty folder, or files from the row before would still be found.
        std::filesystem::remove_all(dir() + "/cache_files");
        std::filesystem::create_directories(dir() + "/cache_files");
        if (r.update) write("update.cache", "192.0.2.1 u 1 n 1 e\n");
        if (r.hosts) write("hosts.cache", "192.0.2.2 h 2 0N 2 0E\n");
        if (r.networks) write("networks.cache", "192.0.3 3 0N 3 0E n\n");
        location_table t;
        recording_ui ui;
        load_location_caches(t, cache_places{dir(), ""}, ui);
        std::vector<std::string> errors;
        // Keeps only the errors, as the stage announcements are the same whichever files exist.
        for (const std::string& e : ui.events)
            if (e.rfind("error ", 0) == 0) errors.push_back(e);
        EXPECT_EQ(errors, r.errors);
        // Whatever is missing, the others still load.
        EXPECT_EQ(t.find_entry("192.0.2.1") != nullptr, r.update);
        EXPECT_EQ(t.find_entry("192.0.2.2") != nullptr, r.hosts);
        EXPECT_EQ(t.find_entry("192.0.3.1") != nullptr, r.networks);
    }
}

using CacheFiles = CacheFiles;

// Opening a FIFO for reading normally waits until something opens it for writing, which would hang
// the start-up. The loader must refuse it instead. An update cache that exists but cannot be used
// is an error, unlike one that is absent.
TEST_F(CacheFiles, FifosInPlaceOfTheFilesAreRefusedAtOnce) {
    std::vector<std::string> fifos;
    for (const char* name : {"update.cache", "hosts.cache", "networks.cache"}) {
        fifos.push_back(dir() + "/cache_files/" + name);
        testing::make_fifo(fifos.back());
    }
    location_table t;
    recording_ui ui;
    testing::run_promptly([&] { load_location_caches(t, cache_places{dir(), ""}, ui); }, fifos);
    EXPECT_EQ(ui.events, (std::vector<std::string>{
                             "stage Loading update cache", "error Error opening update file for caching",
                             "stage Loading hosts cache", "error Error opening hosts file for caching",
                             "stage Loading networks cache", "error Error opening network file for caching"}));
}

TEST_F(CacheFiles, AFileOverTheLimitIsRefusedAndTheOthersLoad) {
    write("hosts.cache", "192.0.2.2 h 2 0N 2 0E\n");
    // The double slash is how the loader joins the path, and the string is used again in the
    // expected message.
    const std::string networks = dir() + "/cache_files//networks.cache";
    // One byte over the limit is the smallest size that must be refused.
    testing::make_sparse(networks, cache_file_limit + 1);
    location_table t;
    recording_ui ui;
    load_location_caches(t, cache_places{dir(), ""}, ui);
    EXPECT_NE(t.find_entry("192.0.2.2"), nullptr);
    EXPECT_EQ(ui.events, (std::vector<std::string>{
                             "stage Loading update cache", "stage Loading hosts cache", "stage Loading networks cache",
                             "error File " + networks + " is too large to read (more than 1024 MiB)"}));
}

TEST_F(CacheFiles, ReadInPiecesLikeTheWholeFile) {
    // More than one piece of the file reader, with records across the pieces' edges.
    std::string text;
    // Each value of i gives a different three-part prefix, and the positions stay on the earth: at
    // most 89 degrees 59 minutes by 179 degrees 1 minute 59 seconds. Each record has a line end
    // after its prefix, so it takes two lines.
    for (int i = 0; i < 40000; ++i)
        text += "10." + std::to_string(i / 250) + "." + std::to_string(i % 250) + "\n" + std::to_string(i % 90) + " " +
                std::to_string(i % 60) + "N " + std::to_string(i % 180) + " 1 " + std::to_string(i % 60) + "W\tnet" +
                std::to_string(i) + "\n";
    text += "10.200 95 0N 1 0E off\n";
    write("networks.cache", text);
    location_table from_file, from_buffer;
    recording_ui file_ui, buffer_ui;
    load_networks_cache(from_file, dir() + "/cache_files/networks.cache", file_ui);
    // Given the file's path so that its error text can equal the one from the file reader.
    load_networks_cache_buffer(from_buffer, text.data(), text.size(), buffer_ui, dir() + "/cache_files/networks.cache");
    ASSERT_EQ(from_file.size(), 40000u);
    EXPECT_EQ(from_buffer.size(), from_file.size());
    // The first is i = 9, the second 37 × 250 + 111 = 9361, and the third 159 × 250 + 249 = 39999,
    // the last good record.
    for (const char* address : {"10.0.0.9", "10.37.111.1", "10.159.249.7"}) {
        const entry_t* a = from_file.find_entry(address);
        const entry_t* b = from_buffer.find_entry(address);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(a->name, b->name);
        // Compared exactly: the same digits must give the same bits, wherever a piece of the file
        // happens to end.
        EXPECT_EQ(a->latitude, b->latitude);
        EXPECT_EQ(a->longitude, b->longitude);
    }
    EXPECT_EQ(file_ui.events, buffer_ui.events);
    EXPECT_EQ(file_ui.events, std::vector<std::string>{
                                  "error " + dir() + "/cache_files/networks.cache line 80001: position off the earth"});
    EXPECT_EQ(file_ui.steps, buffer_ui.steps);
}

} // namespace
} // namespace hop
