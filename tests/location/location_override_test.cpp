// Correcting a hop's position: the location text read back, the field check, a city's cut
// position, the update-cache line as the reader takes it back, the file and the table, and
// the rebuild of a stored trace.

#include "location/location_override.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../tracing/recording_sinks.h"
#include "location/cache_readers.h"
#include "location/hop_location.h"
#include "location/location_text.h"
#include "tracing/trace_store.h"

namespace hop {
namespace {

// Appends the shared sign constant, so a text refused further down fails on the flaw it was built
// with and not on a misspelt sign.
std::string deg(const std::string& number) { return number + degree_sign; }

// A round trip: location_text formats the entry and parse_location_text takes that text apart
// again, so a change to the format on one side alone fails here.
TEST(ParseLocationText, ReadsBackWhatResolutionWrites) {
    const struct {
        double lat;
        const char* lat_word;
        double lon;
        const char* lon_word;
        // The halves keep the eight-wide padding of the number and the fields drop it: 37 + 52/60
        // is 37.8666..., formatted as "   37.87" in the half and read back as "37.87".
        const char* lat_half;
        const char* lon_half;
        const char* lat_field;
        const char* lon_field;
    } rows[] = {
        {37 + 52 / 60.0, "South", 145 + 8 / 60.0 + 30 / 3600.0, "East", "   37.87\xC2\xB0 South",
         "  145.14\xC2\xB0 East", "37.87", "145.14"},
        {5.5, "North", 0.0, "West", "    5.50\xC2\xB0 North", "    0.00\xC2\xB0 West", "5.50", "0.00"},
        {90.0, "North", 180.0, "West", "   90.00\xC2\xB0 North", "  180.00\xC2\xB0 West", "90.00", "180.00"},
    };
    for (const auto& r : rows) {
        entry_t e;
        e.latitude = r.lat;
        e.longitude = r.lon;
        // The hemisphere words are fixed arrays inside the entry; snprintf bounds the copy to the
        // array and ends it with a zero.
        std::snprintf(e.lat_hemisphere, sizeof e.lat_hemisphere, "%s", r.lat_word);
        std::snprintf(e.lon_hemisphere, sizeof e.lon_hemisphere, "%s", r.lon_word);
        const std::string text = location_text(e);
        SCOPED_TRACE(text);
        const auto shown = parse_location_text(text);
        ASSERT_TRUE(shown.has_value());
        EXPECT_EQ(shown->latitude_half, r.lat_half);
        EXPECT_EQ(shown->longitude_half, r.lon_half);
        EXPECT_EQ(shown->latitude, r.lat_field);
        EXPECT_EQ(shown->longitude, r.lon_field);
        // The flags have to come from the word, since the number has no sign: 0.00 West must still
        // read back as west.
        EXPECT_EQ(shown->north, std::string(r.lat_word) == "North");
        EXPECT_EQ(shown->east, std::string(r.lon_word) == "East");
    }
}

// A lone 0xB0 byte is the degree sign in Latin-1 and is not valid UTF-8, so the parser has to know
// two spellings of the sign. Each refused text breaks one piece of the form, from the signs and
// the comma to the end of the text.
TEST(ParseLocationText, TakesTheSingleByteDegreeSignAndRefusesOtherTexts) {
    const auto latin1 = parse_location_text("   12.50\xB0 South,    3.25\xB0 West");
    ASSERT_TRUE(latin1.has_value());
    EXPECT_EQ(latin1->latitude, "12.50");
    EXPECT_EQ(latin1->longitude, "3.25");
    EXPECT_FALSE(latin1->north);
    EXPECT_FALSE(latin1->east);

    for (const std::string& bad :
         {std::string("Unresolved"), std::string(""), std::string(" "),
          std::string("12.50 South, 3.25 West"),            // no degree signs
          deg("12.50") + " South " + deg("3.25") + " West", // no comma
          deg("12.50") + " Up, " + deg("3.25") + " West", deg("12.50") + " South, " + deg("3.25") + " Left",
          deg("95.00") + " North, " + deg("3.25") + " East", // off the earth
          deg("1x") + " North, " + deg("3.25") + " East", deg("12.50") + " South, " + deg("3.25") + " West extra"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parse_location_text(bad).has_value());
    }
}

// The check passes fields that are still being typed, so "", "." and "90." count as good. The
// limits are inclusive: 90 passes as a latitude and 90.00001 does not. The length limit of nine
// characters holds on its own: 0000045.5 passes and the same value with one more zero fails on
// both axes.
TEST(CheckCoordinateField, AcceptsDigitsAndOneDotWithinTheAxisRange) {
    const struct {
        const char* text;
        bool latitude_ok;
        bool longitude_ok;
    } rows[] = {
        {"", true, true},  // emptied: value 0
        {".", true, true}, // no digit yet: value 0
        {"0.00", true, true},
        {"9", true, true},
        {"90", true, true},
        {"90.", true, true},
        {"90.00001", false, true},
        {"99", false, true},
        {"180", false, true},
        {"180.0001", false, false},
        {"181", false, false},
        {"1.5.", false, false}, // a second '.'
        {"1a", false, false},
        {"-1", false, false},
        {" 1", false, false},
        {"1e1", false, false},
        {"+5", false, false},
        {"0000045.5", true, true},    // nine characters
        {"00000045.5", false, false}, // ten
    };
    // Each text is checked on both axes, because 99 or 180 is refused as a latitude and still
    // accepted as a longitude.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(check_coordinate_field(r.text, coordinate_axis::latitude), r.latitude_ok);
        EXPECT_EQ(check_coordinate_field(r.text, coordinate_axis::longitude), r.longitude_ok);
    }
}

// A field without a digit becomes "0" so that the cache line still has a number in that place; a
// field with a digit stays as typed, even "5.".
TEST(CoordinateText, AFieldWithoutADigitIsZero) {
    EXPECT_EQ(coordinate_text(""), "0");
    EXPECT_EQ(coordinate_text("."), "0");
    EXPECT_EQ(coordinate_text("5."), "5.");
    EXPECT_EQ(coordinate_text("12.5"), "12.5");
}

// Cutting differs from rounding: 33.867 gives 33.86, not 33.87. Multiplying by 100 and dropping
// the fraction is not enough, because 0.29 * 100 is 28.999... in binary and would come out as
// 0.28. Results are padded to five characters, hence " 5.50" beside "180.00".
TEST(CityPosition, CutsToHundredthsTowardZero) {
    const struct {
        double value;
        const char* text;
    } rows[] = {
        {33.867, "33.86"},         {151.207, "151.20"}, {151.2, "151.20"}, // 151.2 * 100 is 15119.999... in binary
        {0.29, " 0.29"},           {5.5, " 5.50"},      {9.999, " 9.99"},  {0.0, " 0.00"}, {180.0, "180.00"},
        {54 + 22 / 60.0, "54.36"}, {0.004, " 0.00"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.value);
        EXPECT_EQ(cut_hundredths(r.value), r.text);
    }
    // The sign only picks the word and the cut works on the magnitude: -33.867 becomes 33.86
    // South. Cutting toward minus infinity would give 33.87.
    const position_texts sydney = city_position_texts(-33.867, 151.207);
    EXPECT_EQ(sydney.latitude, "33.86");
    EXPECT_STREQ(sydney.latitude_word, "South");
    EXPECT_EQ(sydney.longitude, "151.20");
    EXPECT_STREQ(sydney.longitude_word, "East");
    // The word follows the sign of the value before the cut, so -0.004 is West although its digits
    // are 0.00.
    const position_texts west = city_position_texts(10.5, -0.004);
    EXPECT_STREQ(west.latitude_word, "North");
    EXPECT_EQ(west.longitude, " 0.00");
    EXPECT_STREQ(west.longitude_word, "West");
    EXPECT_EQ(override_question("gw.example.net", sydney),
              "Are you sure you want to set gw.example.net to 33.86\xC2\xB0 South 151.20\xC2\xB0 East?");
}

// The two words are held as plain C strings, so callers pass literals, which outlive the result.
position_texts texts(const char* lat, const char* lat_word, const char* lon, const char* lon_word) {
    position_texts p;
    p.latitude = lat;
    p.latitude_word = lat_word;
    p.longitude = lon;
    p.longitude_word = lon_word;
    return p;
}

// The entry pointer is what find_entry returned from the caller's table, so use it only while that
// table is alive and unchanged. A null entry means the reader stored nothing for the address.
struct read_back {
    std::size_t entries = 0;
    const entry_t* entry = nullptr;
    std::string errors;
};

// What the update-cache reader makes of `text`, for `address`.
read_back read_update_cache_text(location_table& table, const std::string& text, const std::string& address) {
    // Keeps the reader's error messages, one per line, and drops the progress calls, so an empty
    // errors string means that the reader reported nothing.
    struct errors_only final : load_progress {
        std::string errors;
        void progress_stage(std::string_view) override {}
        void progress_range(int, int) override {}
        void progress_step(int) override {}
        void show_error(std::string_view m) override { errors += std::string(m) + "\n"; }
    } ui;
    load_update_cache_buffer(table, text.data(), text.size(), ui);
    return {table.size(), table.find_entry(address), ui.errors};
}

// The line separates its six fields by blanks, so a blank, tab or line break inside the name would
// shift the position into the wrong fields or split the record. Each such character becomes an
// underscore, and an empty name is replaced by the address to keep the field count.
TEST(UpdateCacheLine, OneTokenAFieldThatTheReaderTakesBack) {
    const std::string long_name(300, 'h');
    const struct {
        const char* case_name;
        std::string host;
        position_texts p;
        const char* line;
        std::string stored_name;
    } rows[] = {
        {"plain", "gw.example.net", texts("37.87", "South", "145.14", "East"),
         "192.0.2.7 gw.example.net 37.87 s 145.14 e\n", "gw.example.net"},
        {"blank in the name", "my host", texts("10", "North", "20", "West"), "192.0.2.7 my_host 10 n 20 w\n",
         "my_host"},
        {"line break and tab in the name", "a\nb\tc\r", texts("1", "North", "2", "East"), "192.0.2.7 a_b_c_ 1 n 2 e\n",
         "a_b_c_"},
        {"no name", "", texts("1", "North", "2", "East"), "192.0.2.7 192.0.2.7 1 n 2 e\n", "192.0.2.7"},
        {"city texts lose their leading blank", "h", texts(" 5.50", "North", " 0.00", "West"),
         "192.0.2.7 h 5.50 n 0.00 w\n", "h"},
        {"emptied fields", "h", texts(coordinate_text("").c_str(), "South", coordinate_text("").c_str(), "West"),
         "192.0.2.7 h 0 s 0 w\n", "h"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.case_name);
        const auto line = update_cache_line("192.0.2.7", r.host, r.p);
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(*line, r.line);
        location_table table;
        const read_back back = read_update_cache_text(table, *line, "192.0.2.7");
        EXPECT_EQ(back.errors, "");
        ASSERT_NE(back.entry, nullptr);
        EXPECT_EQ(back.entries, 1u);
        EXPECT_EQ(back.entry->name, r.stored_name);
        EXPECT_DOUBLE_EQ(back.entry->latitude, std::stod(line->substr(line->find(' ', 10) + 1)));
        // The line holds only the letters n, s, e and w; the reader must turn them back into the
        // full words.
        EXPECT_STREQ(back.entry->lat_hemisphere, r.p.latitude_word);
        EXPECT_STREQ(back.entry->lon_hemisphere, r.p.longitude_word);
    }

    // A name too long for the line is cut so the reader still takes the line.
    const auto line = update_cache_line("192.0.2.7", long_name, texts("1.5", "North", "2.5", "East"));
    ASSERT_TRUE(line.has_value());
    // The added one is the line end, which update_line_max does not count. A 300-character name
    // therefore fills the line exactly to its limit.
    EXPECT_EQ(line->size(), update_line_max + 1);
    location_table table;
    const read_back back = read_update_cache_text(table, *line, "192.0.2.7");
    ASSERT_NE(back.entry, nullptr);
    // The longitude stands last in the line, so it would be the first thing lost if the line were
    // cut at its end rather than in the name.
    EXPECT_DOUBLE_EQ(back.entry->longitude, 2.5);

    // A cut never splits a character.
    const std::string wide = std::string(230, 'h') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
    const std::string name = update_cache_name(wide, "192.0.2.7", texts("1.5", "North", "2.5", "East"));
    // What the name may use is the line limit less 9 characters of address, 3 for "1.5", 3 for
    // "2.5" and 7 for the five blanks and two hemisphere letters.
    EXPECT_LE(name.size(), update_line_max - 9 - 3 - 3 - 7);
    // 0xC3 is the first of the two bytes of each accented letter in the name, so a name ending on
    // it would hold half a character.
    EXPECT_NE(static_cast<unsigned char>(name.back()), 0xC3);
}

TEST(UpdateCacheLine, RefusesWhatIsNoAddressOrNoPosition) {
    for (const char* address : {"", " ", "192.0.2", "192.0.2.256", "192.0.2.7 x", "host.example", "2001:db8::1::2",
                                "[2001:db8::1]", "fe80::1%eth0"}) {
        SCOPED_TRACE(address);
        EXPECT_FALSE(update_cache_line(address, "h", texts("1", "North", "2", "East")).has_value());
    }
    // With a good address the position is still checked: 91 is beyond the latitude limit, and "x"
    // is no number.
    EXPECT_FALSE(update_cache_line("192.0.2.7", "h", texts("91", "North", "2", "East")).has_value());
    EXPECT_FALSE(update_cache_line("192.0.2.7", "h", texts("1", "North", "x", "East")).has_value());
}

// Gives each test its own folder, named by process id and test name, so that parallel runs do not
// share a file. The cache path lies in a subfolder that SetUp leaves unmade, and the tests rely on
// that.
class WriteUpdateEntry : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ =
            std::filesystem::temp_directory_path() / ("hopscope-override-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Leftovers of an earlier run with the same process id would be appended to and spoil the
        // exact file comparisons.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        cache_ = (dir_ / "cache_files" / "update.cache").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Reads in binary so that line ends compare byte for byte. A file that cannot be opened gives
    // an empty text.
    std::string file_text(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::filesystem::path dir_;
    std::string cache_;
    location_table table_;
};

TEST_F(WriteUpdateEntry, AppendsAndTheTableHoldsItAtOnce) {
    // The folder does not exist yet: it is made.
    auto r = write_update_entry(table_, cache_, "gw one", "192.0.2.7", texts("10.5", "North", "20.25", "East"));
    EXPECT_EQ(r.status, correction_status::written);
    EXPECT_EQ(r.message, "");
    // The same address again: the file grows by a second line while the table replaces its entry,
    // which is why two lines stand beside a table size of 1.
    r = write_update_entry(table_, cache_, "gw", "192.0.2.7", texts("33.86", "South", "151.20", "East"));
    EXPECT_EQ(r.status, correction_status::written);
    EXPECT_EQ(file_text(cache_), "192.0.2.7 gw_one 10.5 n 20.25 e\n192.0.2.7 gw 33.86 s 151.20 e\n");

    // No reload happens in between; the entry must come from write_update_entry itself.
    const entry_t* now = table_.find_entry("192.0.2.7");
    ASSERT_NE(now, nullptr);
    EXPECT_DOUBLE_EQ(now->latitude, 33.86);
    EXPECT_STREQ(now->lat_hemisphere, "South");
    EXPECT_EQ(table_.size(), 1u);

    // The next start reads the same: the later line wins.
    location_table next;
    silent_load_progress quiet;
    load_update_cache(next, cache_, quiet);
    const entry_t* read = next.find_entry("192.0.2.7");
    ASSERT_NE(read, nullptr);
    EXPECT_DOUBLE_EQ(read->latitude, 33.86);
    EXPECT_DOUBLE_EQ(read->longitude, 151.20);
    EXPECT_STREQ(read->lat_hemisphere, "South");
    EXPECT_STREQ(read->lon_hemisphere, "East");
}

// An IPv6 hop's correction is a line for its /128 prefix, which the next start reads back and
// the hop's address finds, whatever text the hop showed it in.
TEST_F(WriteUpdateEntry, AnIpv6HopIsCorrectedByItsOwnPrefixLine) {
    // The 32 hexadecimal digits of the address in reverse order, as in reverse DNS names:
    // 2001:0db8 at the front of the address becomes 8.b.d.0.1.0.0.2 at the end of the prefix.
    const std::string prefix = "1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.8.b.d.0.1.0.0.2.ip6.arpa";
    auto r = write_update_entry(table_, cache_, "", "2001:DB8:0::1", texts("51.5", "North", "0.12", "West"));
    EXPECT_EQ(r.status, correction_status::written);
    // Without a host name the prefix form fills the name field, not the text the hop was shown in.
    EXPECT_EQ(file_text(cache_), prefix + " " + prefix + " 51.5 n 0.12 w\n");
    // Another spelling of the address corrected above, so this replaces that entry instead of
    // adding one.
    r = write_update_entry(table_, cache_, "r6", "2001:db8::1", texts("48.85", "North", "2.35", "East"));
    EXPECT_EQ(r.status, correction_status::written);
    const ip_address hop = *parse_ip6_address("2001:db8::1");
    const entry_t* now = table_.find_entry(hop);
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->name, "r6");
    EXPECT_EQ(now->from, cache_file::correction);
    EXPECT_EQ(now->prefix_bits6, 128);
    // All 128 bits count, so the neighbouring address must stay without a position.
    EXPECT_EQ(table_.find_entry(*parse_ip6_address("2001:db8::2")), nullptr);
    location_table next;
    silent_load_progress quiet;
    load_update_cache(next, cache_, quiet);
    const entry_t* read = next.find_entry(hop);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->name, "r6");
    EXPECT_DOUBLE_EQ(read->latitude, 48.85);
    EXPECT_STREQ(read->lon_hemisphere, "East");
    EXPECT_EQ(next.size(), 1u);
}

TEST_F(WriteUpdateEntry, ALastLineWithoutItsLineEndIsEndedFirst) {
    // ofstream does not create folders, so the test has to make this one before it can plant the
    // file.
    std::filesystem::create_directories(dir_ / "cache_files");
    std::ofstream(cache_) << "198.51.100.1 old 1 n 2 e";
    write_update_entry(table_, cache_, "gw", "192.0.2.7", texts("3", "North", "4", "West"));
    EXPECT_EQ(file_text(cache_), "198.51.100.1 old 1 n 2 e\n192.0.2.7 gw 3 n 4 w\n");
    location_table next;
    silent_load_progress quiet;
    load_update_cache(next, cache_, quiet);
    EXPECT_NE(next.find_entry("198.51.100.1"), nullptr);
    EXPECT_NE(next.find_entry("192.0.2.7"), nullptr);
}

TEST_F(WriteUpdateEntry, AFileThatCannotBeOpenedIsToldAndTheTableStillTakesIt) {
    // Its folder is a file: nothing can be made there (whatever the user's rights).
    std::ofstream(dir_ / "cache_files") << "not a folder";
    const auto r = write_update_entry(table_, cache_, "gw", "192.0.2.7", texts("3", "North", "4", "West"));
    // A failed append is not a refusal: the position is good and serves the running program, while
    // the message has to tell that it will be gone at the next start.
    EXPECT_EQ(r.status, correction_status::not_appended);
    EXPECT_NE(r.message.find("Can't open " + cache_ + " for appending"), std::string::npos) << r.message;
    EXPECT_NE(r.message.find("not kept for the next start"), std::string::npos) << r.message;
    const entry_t* now = table_.find_entry("192.0.2.7");
    ASSERT_NE(now, nullptr);
    EXPECT_DOUBLE_EQ(now->longitude, 4.0);
    EXPECT_STREQ(now->lon_hemisphere, "West");
}

// The address is checked before either store is touched, so a refusal leaves neither a file nor a
// table entry behind.
TEST_F(WriteUpdateEntry, ABadAddressChangesNothing) {
    const auto r = write_update_entry(table_, cache_, "gw", "not.an.address", texts("3", "North", "4", "West"));
    EXPECT_EQ(r.status, correction_status::refused);
    EXPECT_NE(r.message.find("\"not.an.address\" is not an IPv4 address"), std::string::npos) << r.message;
    EXPECT_FALSE(std::filesystem::exists(cache_));
    EXPECT_EQ(table_.size(), 0u);
}

// A correction in the table shows in the store's rebuild of a stored trace: every hop resolved again.
TEST(RebuildTraceAt, ResolvesTheTraceAgainUnlessOneIsWritten) {
    view_state view;
    busy_state busy;
    location_table table;
    // The entry added further down has to show in the rebuild, so the resolver must work on this
    // table as it stands then and not on a snapshot.
    location_resolver resolver(table, nullptr);
    test::recording_sinks sinks;
    trace_store store(view, busy, resolver, sinks.sinks());
    // Begin, name, hop and finish, in this order, leave one stored trace, which has index 0.
    store.begin_trace_build();
    store.append_trace_name("dest.example");
    hop_t hop;
    hop.name = "gw.example.net";
    hop.address = ip_address::from_octets(192, 0, 2, 7);
    hop.rtt_us = 12000;
    store.add_hop(std::move(hop), false);
    store.finish_trace();

    // With one trace stored, 1 is just past the end and -1 just before the start; both must be
    // turned away.
    EXPECT_EQ(store.rebuild_trace_at(1), rebuild_status::no_trace);
    EXPECT_EQ(store.rebuild_trace_at(-1), rebuild_status::no_trace);

    // Added only after the trace is finished, so the position in the rebuilt row can come only
    // from resolving the hop again.
    table.add_entry("192.0.2.7", "gw", 10.5, "North", 20.25, "East");
    store.begin_writing();
    // Drops the rows recorded while the trace was built, so that the checks below see only what
    // the rebuild sends.
    sinks.rows.clear();
    EXPECT_EQ(store.rebuild_trace_at(0), rebuild_status::busy);
    EXPECT_TRUE(sinks.rows.empty());
    store.end_writing();

    EXPECT_EQ(store.rebuild_trace_at(0), rebuild_status::rebuilt);
    // The display is cleared before the rows are sent again. The hop keeps its own name instead of
    // taking "gw" from the table, and 12000 microseconds show as 12ms.
    EXPECT_EQ(sinks.rows,
              (std::vector<std::string>{"clear", "row gw.example.net|192.0.2.7|   10.50" + std::string(degree_sign) +
                                                     " North,    20.25" + degree_sign + " East|  12ms|0"}));
}

} // namespace
} // namespace hop
