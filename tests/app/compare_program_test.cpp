// `hopscope --compare`, run as a user runs it: two traces of one file or the last trace of
// each of two files, the changed hops and the summary printed, and the files that cannot be
// compared refused with status 1.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace hop {
namespace {

// Last week's route: a, b, c to the destination d in 30 ms.
constexpr const char* last_week =
    "a 4 0 a.net 192.0.2.1 1ms 0 b.net 192.0.2.2 5ms 0 c.net 192.0.2.3 9ms "
    "0 d.net 198.51.100.1 30ms ";
// Today's: a and b as before, then a silent TTL 3, another router and the destination in
// 42 ms one hop further.
constexpr const char* today =
    "a 6 0 a.net 192.0.2.1 2ms 0 b.net 192.0.2.2 5ms 255 Timed out. Retrying...  "
    "0 x.net 203.0.113.7 20ms 0 d.net 198.51.100.1 42ms 16711680 Done ";
// A route of addresses alone (no names), unchanged but for the time.
constexpr const char* plain = "p 2 0 192.0.2.1 192.0.2.1 1ms 0 192.0.2.9 192.0.2.9 10ms ";
constexpr const char* plain_slower = "p 2 0 192.0.2.1 192.0.2.1 1ms 0 192.0.2.9 192.0.2.9 12ms ";
// One hop elsewhere.
constexpr const char* other = "o 1 0 192.0.2.77 192.0.2.77 4ms ";

class CompareRun : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ =
            std::filesystem::temp_directory_path() / ("hopscope_compare_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // A trace file of the traces given, in order.
    std::string file(const char* name, const std::vector<std::string>& traces) const {
        const std::string path = (dir_ / name).string();
        std::ofstream out(path);
        out << traces.size() << ' ';
        for (const std::string& t : traces) out << t;
        return path;
    }
    static testing::program_run run(std::vector<std::string> words) {
        return testing::run_program(HOPSCOPE_PROGRAM, words);
    }

    std::filesystem::path dir_;
};

TEST_F(CompareRun, PrintsTheChangedHopsAndTheSummary) {
    const testing::program_run r = run({"--compare", file("week.trc", {last_week, today})});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string side(44 - 6, ' ');
    EXPECT_EQ(r.out,
              "Before: a\n"
              "After:  a\n"
              "TTL  Before" +
                  side +
                  "  After\n"
                  "  3  c.net 192.0.2.3 9 ms                          *\n"
                  "  4  d.net 198.51.100.1 30 ms                      x.net 203.0.113.7 20 ms\n"
                  "  5  -                                             d.net 198.51.100.1 42 ms\n"
                  "3 hops changed after hop 2; +12 ms at the destination\n");
}

TEST_F(CompareRun, WhichTracesAreCompared) {
    struct row {
        const char* what;
        std::vector<std::vector<std::string>> files; // the traces of each file
        std::string summary;
    };
    const std::vector<row> rows = {
        // Two files: the last trace of each, whatever comes before it.
        {"two files", {{plain, last_week}, {plain_slower, today}}, "3 hops changed after hop 2; +12 ms"},
        {"two files, the other way", {{today}, {last_week}}, "3 hops changed after hop 2; -12 ms"},
        // One file: its last two traces.
        {"last two of three", {{last_week, plain, plain_slower}}, "No hops changed; +2 ms at the destination"},
        {"same route", {{plain, plain}}, "No hops changed; +0 ms at the destination"},
        {"first hop changed", {{plain, other}}, "2 hops changed from hop 1; -6 ms at the destination"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<std::string> words = {"--compare"};
        for (std::size_t i = 0; i < r.files.size(); ++i)
            words.push_back(file(("f" + std::to_string(i) + ".trc").c_str(), r.files[i]));
        const testing::program_run run_ = run(words);
        ASSERT_EQ(run_.status, 0) << run_.err;
        EXPECT_NE(run_.out.find(r.summary), std::string::npos) << run_.out;
    }
}

TEST_F(CompareRun, FilesThatCannotBeComparedAreRefused) {
    struct row {
        const char* what;
        std::vector<std::string> words;
        std::string says;
    };
    const std::string one = file("one.trc", {plain});
    const std::string none = (dir_ / "none.trc").string();
    std::ofstream(none) << "0 ";
    const std::string missing = (dir_ / "missing.trc").string();
    const std::vector<row> rows = {
        {"one trace", {"--compare", one}, "one.trc holds 1 trace; two are needed to compare"},
        {"an empty second file", {"--compare", one, none}, "none.trc holds no trace to compare"},
        {"an empty first file", {"--compare", none, one}, "none.trc holds no trace to compare"},
        {"no such file", {"--compare", one, missing}, "missing.trc"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const testing::program_run run_ = run(r.words);
        EXPECT_EQ(run_.status, 1);
        EXPECT_EQ(run_.out, "");
        EXPECT_NE(run_.err.find(r.says), std::string::npos) << run_.err;
    }
}

} // namespace
} // namespace hop
