#include "watch/watch_output.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace hop::test {
namespace {

ip_address ip(const char* text) { return ip_address::from_network_order(inet_addr(text)); }

// Python's own JSON parser reads `line` and prints what it found, one fact a line, so a
// fault in our writing (a bad escape, a NaN, a missing comma) fails the parse and a wrong
// value shows as a wrong fact. Null prints as None, numbers as Python's shortest form.
std::string parsed_by_python(const std::string& line, const char* program) {
    char path[] = "/tmp/watch_json_XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    std::FILE* file = fdopen(fd, "w");
    std::fputs(line.c_str(), file);
    std::fclose(file);
    const std::string command = std::string("python3 -c '") + program + "' " + path + " 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[512];
    while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    const int status = pipe != nullptr ? pclose(pipe) : -1;
    std::remove(path);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    return out;
}

bool have_python() { return std::system("python3 -c 'import json' >/dev/null 2>&1") == 0; }

constexpr const char* summary_facts = R"(
import json, sys
v = json.load(open(sys.argv[1]))
print(v["kind"], v["rounds"], list(v.keys()))
for h in v["hops"]:
    print(h["ttl"], h["sent"], h["received"], h["loss_pct"], h["last_ms"], h["avg_ms"], h["best_ms"], h["worst_ms"], h["stdev_ms"])
    for a in h["addresses"]:
        print(" ", a["address"], a["name"], a["count"])
)";

constexpr const char* round_facts = R"(
import json, sys
v = json.load(open(sys.argv[1]))
print(v["kind"], v["round"], list(v.keys()))
for h in v["hops"]:
    print(h["ttl"], h["address"], h["name"], h["rtt_ms"])
)";

// Three hops of three rounds: a steady first one, a second that changed its router and lost
// a probe, a third that never answered.
std::vector<hop_stats> three_hops() {
    std::vector<hop_stats> hops(3);
    hops[0].add_answer(ip("198.51.100.1"), 10'000);
    hops[0].add_answer(ip("198.51.100.1"), 20'000);
    hops[0].add_answer(ip("198.51.100.1"), 30'000);
    hops[0].set_name(ip("198.51.100.1"), "r1.hop.test");
    hops[1].add_answer(ip("198.51.100.2"), 1'500);
    hops[1].add_loss();
    hops[1].add_answer(ip("198.51.100.9"), 2'501);
    hops[1].add_answer(ip("198.51.100.9"), 4'000);
    for (int i = 0; i < 3; ++i) hops[2].add_loss();
    return hops;
}

TEST(WatchOutput, SummaryParsesBackWithEveryFigure) {
    if (!have_python()) GTEST_SKIP() << "no python3 to read the JSON back";
    // Expected figures worked out by hand: hop 1 has 10, 20, 30 ms (mean 20, population
    // deviation sqrt(200/3) = 8.165); hop 2 has 1.5, 2.501, 4 ms (mean 2.667, deviation
    // sqrt(((1.5-m)^2 + (2.501-m)^2 + (4-m)^2) / 3) = 1.027) and lost one of four.
    EXPECT_EQ(parsed_by_python(summary_json(3, three_hops()), summary_facts),
              "summary 3 ['kind', 'rounds', 'hops']\n"
              "1 3 3 0.0 30.0 20.0 10.0 30.0 8.165\n"
              "  198.51.100.1 r1.hop.test 3\n"
              "2 4 3 25.0 4.0 2.667 1.5 4.0 1.027\n"
              "  198.51.100.9 None 2\n"
              "  198.51.100.2 None 1\n"
              "3 3 0 100.0 None None None None None\n");
}

TEST(WatchOutput, RoundParsesBackWithItsReplies) {
    if (!have_python()) GTEST_SKIP() << "no python3 to read the JSON back";
    const std::vector<hop_stats> hops = three_hops();
    watch_round round;
    round.number = 7;
    round.hops = {{1, {reply_kind::time_exceeded, ip("198.51.100.1"), 0, 0, 12'345}},
                  {2, {reply_kind::echo_reply, ip("198.51.100.9"), 0, 0, 2'000}},
                  {3, probe_reply{}}};
    EXPECT_EQ(parsed_by_python(round_json(round, hops), round_facts),
              "round 7 ['kind', 'round', 'hops']\n"
              "1 198.51.100.1 r1.hop.test 12.345\n"
              "2 198.51.100.9 None 2.0\n"
              "3 None None None\n");
}

TEST(WatchOutput, NamesFromTheNetworkStayValidJson) {
    if (!have_python()) GTEST_SKIP() << "no python3 to read the JSON back";
    // A name is taken only when clean, but the writer must not trust that: quotes,
    // backslashes, control characters and invalid UTF-8 all come out as valid JSON.
    std::vector<hop_stats> hops(1);
    hops[0].add_answer(ip("10.0.0.1"), 1'000);
    hops[0].set_name(ip("10.0.0.1"), std::string("a\"b\\c\n\x01\xff.test"));
    const std::string out = parsed_by_python(summary_json(1, hops), summary_facts);
    EXPECT_THAT(out, ::testing::HasSubstr("  10.0.0.1 a\"b\\c\n\x01\xef\xbf\xbd.test 1\n"));
}

TEST(WatchOutput, ReportTableLinesUpItsColumns) {
    const std::string expected =
        "TTL  Host                         Loss%    Sent    Recv    Last     Avg    Best   Worst   StDev\n"
        "  1  r1.hop.test (198.51.100.1)     0.0       3       3    30.0    20.0    10.0    30.0     8.2\n"
        "  2  198.51.100.9 [2]              25.0       4       3     4.0     2.7     1.5     4.0     1.0\n"
        "     198.51.100.2 [1]\n"
        "  3  (no answer)                  100.0       3       0       -       -       -       -       -\n";
    EXPECT_EQ(report_table(three_hops()), expected);
}

constexpr const char* csv_facts = R"(
import csv, sys
raw = open(sys.argv[1], newline="").read()
print(raw.count("\r\n"), raw.count("\n"))
for row in csv.reader(raw.splitlines(True)):
    print("|".join(row))
)";

// Python's csv module reads the statistics back: a line an address, the most frequent first,
// the hop's figures on each (worked out by hand as in the summary test), empty fields where
// the hop never answered, and a name with a comma and a quote kept whole.
TEST(WatchOutput, StatisticsCsvParsesBack) {
    if (!have_python()) GTEST_SKIP() << "no python3 to read the CSV back";
    std::vector<hop_stats> hops = three_hops();
    hops[1].set_name(ip("198.51.100.2"), "b,\"c\".test");
    EXPECT_EQ(parsed_by_python(statistics_csv(hops), csv_facts),
              "5 5\n"
              "ttl|address|name|count|sent|received|loss_pct|last_ms|avg_ms|best_ms|worst_ms|stdev_ms\n"
              "1|198.51.100.1|r1.hop.test|3|3|3|0|30|20|10|30|8.165\n"
              "2|198.51.100.9||2|4|3|25|4|2.667|1.5|4|1.027\n"
              "2|198.51.100.2|b,\"c\".test|1|4|3|25|4|2.667|1.5|4|1.027\n"
              "3|||0|3|0|100|||||\n");
}

TEST(WatchOutput, HostTextAndFigures) {
    const std::vector<hop_stats> hops = three_hops();
    EXPECT_EQ(hop_host_text(hops[0]), "r1.hop.test (198.51.100.1)");
    EXPECT_EQ(hop_host_text(hops[1]), "198.51.100.9 [2], 198.51.100.2 [1]");
    EXPECT_EQ(hop_host_text(hops[2]), "(no answer)");
    EXPECT_EQ(figure_text(hops[1].avg_ms()), "2.7");
    EXPECT_EQ(figure_text(hops[2].avg_ms()), "-");
}

TEST(WatchOutput, EmptyWatchGivesAnEmptyListAndAHeader) {
    EXPECT_EQ(summary_json(0, {}), R"({"kind":"summary","rounds":0,"hops":[]})");
    EXPECT_EQ(report_table({}), "TTL  Host   Loss%    Sent    Recv    Last     Avg    Best   Worst   StDev\n");
}

} // namespace
} // namespace hop::test
