// `hopscope --locate`: one hop explained, and the lines of standard input answered in order,
// a line that cannot be read answered with an error and the rest still answered.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/headless_locate.h"
#include "run_program.h"

namespace hop {
namespace {

using json = nlohmann::json;

// Tests the locate mode at two levels: read_locate_line called in this process, and the built
// program run as a child through run_program. The first test settles how one text line becomes a
// request or an error. The others read the program's output, as one JSON object a line or as
// words, against the GeoIP fixture. Where a round trip and a home position are both given, the
// expected answers also depend on how far that time lets the hop be.
const std::string geoip_fixture = std::string(HOPSCOPE_GEOIP_FIXTURES) + "/fixture-city.mmdb";

TEST(LocateLine, ReadsAddressNameAndRoundTrip) {
    struct row {
        const char* line;
        bool read;
        const char* name; // null: none
        // Microseconds, though the line gives milliseconds: 12 becomes 12000 and 0.1 becomes 100.
        // A line without a time reads as -1.
        std::int64_t rtt_us;
        // Compared for accepted lines too, so a line that reads well must leave the error empty.
        const char* error;
        const char* address = "192.0.2.1"; // the address read, as its text
    };
    for (const row& r : std::vector<row>{
             {"192.0.2.1", true, nullptr, -1, ""},
             {"  192.0.2.1\tr1.example  ", true, "r1.example", -1, ""},
             {"192.0.2.1 r1.example 0.1\r", true, "r1.example", 100, ""},
             {"192.0.2.1 r1.example 12", true, "r1.example", 12000, ""},
             {"r1.example 192.0.2.1", false, nullptr, -1, "\"r1.example\" is not an IP address"},
             {"192.0.2.1 r1 fast", false, nullptr, -1, "\"fast\" is not a round trip in milliseconds (0 to 600000)"},
             {"192.0.2.1 r1 -3", false, nullptr, -1, "\"-3\" is not a round trip in milliseconds (0 to 600000)"},
             {"192.0.2.1 r1 2 extra", false, nullptr, -1, "expected ADDRESS [HOSTNAME [RTT_MS]], got 4 words"},
             {"", false, nullptr, -1, "expected ADDRESS [HOSTNAME [RTT_MS]], got 0 words"},
             {"2001:db8:100::7 r6.example 3", true, "r6.example", 3000, "", "2001:db8:100::7"},
             {"2001:DB8:100:0:0::7", true, nullptr, -1, "", "2001:db8:100::7"},
             {"2001:db8::1::2 r6", false, nullptr, -1, "\"2001:db8::1::2\" is not an IP address"},
             {"[2001:db8::1]", false, nullptr, -1, "\"[2001:db8::1]\" is not an IP address"},
         }) {
        SCOPED_TRACE(r.line);
        const locate_line read = read_locate_line(r.line);
        EXPECT_EQ(read.error, r.error);
        // Stops the test on a mismatch, because the checks below dereference the request.
        ASSERT_EQ(read.request.has_value(), r.read);
        if (!r.read) continue;
        EXPECT_EQ(to_text(read.request->address), r.address);
        EXPECT_EQ(read.request->name.has_value(), r.name != nullptr);
        if (r.name) {
            EXPECT_EQ(*read.request->name, r.name);
        }
        EXPECT_EQ(read.request->rtt_us, r.rtt_us);
    }
}

// The program over standard input, with the GeoIP fixture (Berlin for 198.51.100.0/24,
// Australia for 203.0.113.0/25) and a home position in London.
TEST(LocateProgram, AnswersEachLineInOrderAndABadLineWithAnError) {
    const auto dir = std::filesystem::temp_directory_path() / ("locate_program_test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto input = dir / "hops.txt";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // program starts. The fourth line has 10 + 3000 characters, well past the limit of 1024.
    std::ofstream(input) << "198.51.100.7 r1.example 20\n"
                            "192.0.2.1 two words too-many\n"
                            "\n"
                         << "192.0.2.1 " << std::string(3000, 'a') << "\n"
                         << "203.0.113.5 r2.example 0.1\n";
    // run_program has no way to redirect standard input, so a shell does it. The words after the
    // script become $0, $1 and $2, quoted so that paths with spaces stay whole, and exec makes the
    // exit status the program's own.
    const testing::program_run run = testing::run_program(
        "/bin/sh",
        {"-c", std::string("exec \"$0\" --locate - --json --no-loc-records --home 51.5,-0.12 --geoip \"$1\" < \"$2\""),
         HOPSCOPE_PROGRAM, geoip_fixture, input.string()});
    // Removed before the first check, so a failed assertion leaves no directory behind.
    std::filesystem::remove_all(dir);
    EXPECT_EQ(run.status, 1) << run.err;
    std::vector<json> lines;
    std::istringstream out(run.out);
    for (std::string line; std::getline(out, line);) lines.push_back(json::parse(line));
    ASSERT_EQ(lines.size(), 4u) << run.out;

    EXPECT_EQ(lines[0]["kind"], "locate");
    EXPECT_EQ(lines[0]["address"], "198.51.100.7");
    EXPECT_EQ(lines[0]["name"], "r1.example");
    EXPECT_EQ(lines[0]["source"], "geoip");
    EXPECT_EQ(lines[0]["confidence"], "low");
    EXPECT_EQ(lines[0]["located_by"], "GeoIP");
    EXPECT_EQ(lines[0]["latitude"], 52.5);
    EXPECT_EQ(lines[0]["sources"]["geoip"]["city"], "Berlin");
    EXPECT_EQ(lines[0]["sources"]["dns_loc"], "not asked");
    EXPECT_EQ(lines[0]["candidates"][0]["accepted"], true);

    EXPECT_EQ(lines[1],
              (json{{"kind", "error"}, {"line", 2}, {"message", "expected ADDRESS [HOSTNAME [RTT_MS]], got 4 words"}}));

    // A line past the limit is an error of its own, and the next line is read whole.
    EXPECT_EQ(lines[2], (json{{"kind", "error"}, {"line", 4}, {"message", "the line is longer than 1024 characters"}}));

    // At 0.1 ms from London an Australian position is impossible, so the hop has no position, yet
    // the refused candidate stays listed with its reason.
    EXPECT_EQ(lines[3]["address"], "203.0.113.5");
    EXPECT_EQ(lines[3]["source"], "none");
    EXPECT_EQ(lines[3]["latitude"], nullptr);
    EXPECT_EQ(lines[3]["located_by"], "refused by RTT");
    EXPECT_EQ(lines[3]["candidates"][0]["reason"], "GeoIP AU refused: under 1 ms allows 100 km");
}

// An IPv6 address on the command line: GeoIP's answer for its network (the fixture's
// 2001:db8:100::/48 in Tokyo).
TEST(LocateProgram, AnIpv6AddressIsExplainedAsAnIpv4One) {
    const testing::program_run run = testing::run_program(
        HOPSCOPE_PROGRAM, {"--locate", "2001:db8:100::7", "--json", "--no-loc-records", "--geoip", geoip_fixture});
    EXPECT_EQ(run.status, 0) << run.err;
    // The parser rejects text after the first value, so this also proves that a single row was
    // written.
    const json line = json::parse(run.out);
    EXPECT_EQ(line["address"], "2001:db8:100::7");
    EXPECT_EQ(line["source"], "geoip");
    EXPECT_EQ(line["sources"]["geoip"]["city"], "Tokyo");
    EXPECT_EQ(line["latitude"], 35.6875);
    EXPECT_EQ(line["candidates"][0]["accepted"], true);
}

// The address that passes at 20 ms in the batch above is refused here: 5 ms allows 500 km, and
// Berlin is over 900 km from London.
TEST(LocateProgram, OneAddressExplainedInWords) {
    const testing::program_run run =
        testing::run_program(HOPSCOPE_PROGRAM, {"--locate", "198.51.100.7", "--name", "r1.example", "--rtt", "5",
                                                "--no-loc-records", "--home", "51.5,-0.12", "--geoip", geoip_fixture});
    EXPECT_EQ(run.status, 0) << run.err;
    // With a start position of 0, rfind can match at the beginning alone, so this is a test of the
    // first line.
    EXPECT_EQ(run.out.rfind("hop 198.51.100.7 (r1.example), round trip 5 ms\n", 0), 0u) << run.out;
    for (const char* line :
         {"  GeoIP:        Berlin, Germany  52.5000,13.2500\n",
          "  check:        from the home position 51.5000,-0.1200, 5 ms allows 500 km\n",
          "                GeoIP Berlin refused: 5 ms allows 500 km\n", "  located by:   refused by RTT\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\nnot in:\n" << run.out;
}

} // namespace
} // namespace hop
