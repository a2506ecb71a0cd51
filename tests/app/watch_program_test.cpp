// `hopscope --watch` over the loopback, run as a user runs it: the JSON of each round and the
// summary worked out from them, the rounds' pace, the report, and Ctrl-C ending the watch
// with what it saw.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"

namespace hop {
namespace {

const std::string hopscope = HOPSCOPE_PROGRAM;

std::vector<nlohmann::json> json_lines(const std::string& text) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

// The summary's figures of one hop are those of the round objects: the same answers, their
// mean, extremes, last and population deviation (to the microsecond the JSON rounds to).
TEST(WatchProgram, SummaryAgreesWithTheRounds) {
    const int rounds = 5;
    const testing::program_run run = testing::run_program(
        hopscope, {"--watch", "127.0.0.1", "--count", std::to_string(rounds), "--interval", "0.05", "--json", "-n"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<nlohmann::json> lines = json_lines(run.out);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(rounds + 1)) << run.out;
    std::vector<double> rtts;
    for (int i = 0; i < rounds; ++i) {
        const nlohmann::json& round = lines[static_cast<std::size_t>(i)];
        EXPECT_EQ(round["kind"], "round");
        EXPECT_EQ(round["round"], i + 1);
        ASSERT_EQ(round["hops"].size(), 1u) << round;
        EXPECT_EQ(round["hops"][0]["address"], "127.0.0.1");
        rtts.push_back(round["hops"][0]["rtt_ms"].get<double>());
    }
    const nlohmann::json& summary = lines.back();
    EXPECT_EQ(summary["kind"], "summary");
    EXPECT_EQ(summary["rounds"], rounds);
    ASSERT_EQ(summary["hops"].size(), 1u);
    const nlohmann::json& hop = summary["hops"][0];
    EXPECT_EQ(hop["ttl"], 1);
    EXPECT_EQ(hop["sent"], rounds);
    EXPECT_EQ(hop["received"], rounds);
    EXPECT_EQ(hop["loss_pct"].get<double>(), 0.0);
    EXPECT_EQ(hop["addresses"], nlohmann::json::parse(R"([{"address":"127.0.0.1","name":null,"count":5}])"));
    double mean = 0;
    for (double r : rtts) mean += r / rounds;
    double squares = 0;
    for (double r : rtts) squares += (r - mean) * (r - mean);
    // Each round trip was rounded to the microsecond on its own.
    const double rounding = 0.0015;
    EXPECT_NEAR(hop["avg_ms"].get<double>(), mean, rounding);
    EXPECT_NEAR(hop["best_ms"].get<double>(), *std::min_element(rtts.begin(), rtts.end()), rounding);
    EXPECT_NEAR(hop["worst_ms"].get<double>(), *std::max_element(rtts.begin(), rtts.end()), rounding);
    EXPECT_NEAR(hop["last_ms"].get<double>(), rtts.back(), rounding);
    EXPECT_NEAR(hop["stdev_ms"].get<double>(), std::sqrt(squares / rounds), rounding);
}

// Rounds start an interval apart, fractions of a second too: N rounds take (N - 1)
// intervals and the last round's probe.
TEST(WatchProgram, RoundsKeepTheInterval) {
    const auto start = std::chrono::steady_clock::now();
    const testing::program_run run =
        testing::run_program(hopscope, {"--watch", "127.0.0.1", "--count", "5", "--interval", "0.15", "-n"});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_GE(seconds, 4 * 0.15);
    EXPECT_LT(seconds, 4 * 0.15 + 2.0); // whole seconds would take 4 s
    // A line a round, then the report.
    std::istringstream out(run.out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 5u + 3u) << run.out;
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(lines[static_cast<std::size_t>(i)].starts_with("round " + std::to_string(i + 1) +
                                                                   ": 1 hop, 0 without answer, 127.0.0.1 in "))
            << lines[static_cast<std::size_t>(i)];
    EXPECT_EQ(lines[5], "Watch of 127.0.0.1 (127.0.0.1), 5 rounds");
    EXPECT_TRUE(lines[6].starts_with("TTL  Host")) << lines[6];
    std::istringstream row(lines[7]);
    std::string ttl, host, loss, sent, received;
    row >> ttl >> host >> loss >> sent >> received;
    EXPECT_EQ(ttl + " " + host + " " + loss + " " + sent + " " + received, "1 127.0.0.1 0.0 5 5") << lines[7];
}

TEST(WatchProgram, ReportAloneAtTheEnd) {
    const testing::program_run run =
        testing::run_program(hopscope, {"--watch", "127.0.0.1", "--count", "2", "--interval", "0.05", "--report"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out.starts_with("Watch of 127.0.0.1 (127.0.0.1), 2 rounds\nTTL  Host")) << run.out;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 3) << run.out;
}

// Ctrl-C ends a watch without --count; the summary of the rounds that ran still comes, and
// the status says the signal ended it.
TEST(WatchProgram, InterruptPrintsTheSummary) {
    const std::filesystem::path out =
        std::filesystem::temp_directory_path() / ("hopscope_watch_" + std::to_string(::getpid()) + ".jsonl");
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDOUT_FILENO);
        execl(hopscope.c_str(), hopscope.c_str(), "--watch", "127.0.0.1", "--interval", "0.1", "--json", "-n",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    kill(child, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    std::ifstream in(out);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::filesystem::remove(out);
    const std::vector<nlohmann::json> lines = json_lines(text);
    ASSERT_GE(lines.size(), 3u) << text;
    const nlohmann::json& summary = lines.back();
    EXPECT_EQ(summary["kind"], "summary");
    EXPECT_EQ(summary["rounds"].get<std::size_t>(), lines.size() - 1);
    EXPECT_EQ(summary["hops"][0]["sent"].get<std::size_t>(), lines.size() - 1);
}

TEST(WatchProgram, UnresolvableHost) {
    const testing::program_run run =
        testing::run_program(hopscope, {"--watch", "no-such-host.invalid", "--count", "1", "--report"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "hopscope: cannot resolve no-such-host.invalid\n");
}

} // namespace
} // namespace hop
