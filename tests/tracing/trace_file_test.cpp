// Trace files: the format to the byte, the reader's stops on damaged files, and saving over an
// old file without ever losing it. Every test works on real files in a folder of its own.

#include "tracing/trace_file.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../base/file_fixtures.h"
#include "platform/stop_scope.h"
#include "recording_sinks.h"
#include "tracing/hop_name.h"

namespace hop::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

// One row of a trace as the engine hands it to the store.
struct given_row {
    row_kind kind = row_kind::hop;
    std::string name;
    std::string address;
    std::string time;
    std::int32_t colour = colour_black;
    std::int64_t rtt_us = -1;
};

given_row hop_row_of(std::string name, std::string address, int ms, std::int32_t colour = colour_black) {
    return {row_kind::hop, std::move(name), std::move(address), time_text(ms), colour, std::int64_t{ms} * 1000};
}
given_row timeout_row() { return {row_kind::timeout, timed_out_text, " ", " ", colour_red}; }
given_row done_row() { return {row_kind::done, done_text, " ", " ", colour_blue}; }

// A row of the trace list as the tests compare it: "NAME|ADDRESS|TIME|COLOUR|KIND".
std::string row_text(const hop_t& row) {
    return row_name_text(row) + "|" + row_address_text(row) + "|" + row_time_text(row) + "|" +
           std::to_string(row.colour) + "|" + std::to_string(static_cast<int>(row.kind));
}
std::string row_text(const given_row& row) {
    return row.name + "|" + row.address + "|" + row.time + "|" + std::to_string(row.colour) + "|" +
           std::to_string(static_cast<int>(row.kind));
}

// Reads in binary mode, so the comparison is of exact bytes. A file that cannot be opened gives an
// empty string, just like an empty file, which is why the tests check the write's status before
// they look at the text.
std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A program's store (positions known by hop name, none unless a test names them) and a folder
// of the test's own.
class TraceFileTest : public ::testing::Test {
protected:
    struct program {
        view_state view;
        busy_state busy;
        table_resolver resolver;
        recording_sinks sinks;
        trace_store store{view, busy, resolver, sinks.sinks()};
        program() { sinks.store = &store; }

        // A trace the way the engine makes one: the name is appended at the first hop.
        void trace(const std::string& destination, const std::vector<given_row>& rows) {
            store.begin_trace_build();
            bool named = false;
            for (const auto& r : rows) {
                if (r.kind != row_kind::hop) {
                    store.add_message(r.name, r.colour, r.kind);
                    continue;
                }
                if (!named) store.append_trace_name(destination);
                named = true;
                hop_t hop;
                hop.name = r.name;
                hop.address = parse_ip6_address(r.address).value_or(
                    ip_address::from_network_order(::inet_addr(r.address.c_str())));
                hop.rtt_us = r.rtt_us;
                hop.colour = r.colour;
                store.add_hop(std::move(hop), true);
            }
            store.finish_trace();
        }

        // Returns copies, so the result can be compared after the store has changed. entries_of
        // needs a store that is not being written to, so end_writing has to come before this call.
        std::vector<std::string> names() const {
            std::vector<std::string> out;
            for (const auto& e : entries_of(store)) out.push_back(e.name);
            return out;
        }
        // Every trace as "NAME" followed by its rows.
        std::vector<std::vector<std::string>> traces() const {
            std::vector<std::vector<std::string>> out;
            for (const auto& e : entries_of(store)) {
                // An entry without a chain gives a list holding its name alone, so a name left
                // behind without rows shows up as a difference.
                std::vector<std::string> rows{e.name};
                for (const hop_t* r = e.chain; r != nullptr; r = r->next.get()) rows.push_back(row_text(*r));
                out.push_back(rows);
            }
            return out;
        }
    };

    void SetUp() override {
        dir_ =
            std::filesystem::temp_directory_path() / ("hop_trc_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    // The stream is a temporary, closed at the end of the statement, so the text is in the file
    // before the next call opens it. The string's own length counts, so a NUL byte inside the text
    // is written too.
    void put_file(const std::string& name, const std::string& text) const {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    // What the folder holds besides the names given.
    std::vector<std::string> others(const std::vector<std::string>& expected) const {
        // Used after a save to show that no helper file was left beside the target. Folders and
        // links are listed as well, so a test has to name those it made.
        std::vector<std::string> out;
        for (const auto& f : std::filesystem::directory_iterator(dir_)) {
            const std::string name = f.path().filename().string();
            if (std::find(expected.begin(), expected.end(), name) == expected.end()) out.push_back(name);
        }
        return out;
    }

    std::filesystem::path dir_;
};

const std::string worked_example =
    "1 target 4 0 gw1 10.0.0.1    3ms 255 Timed out. Retrying...  0 target 10.0.0.9   45ms "
    "16711680 Done ";

TEST_F(TraceFileTest, WritesAndReadsTheWorkedExampleToTheByte) {
    // No traces: the single token 0 and its blank.
    program none;
    ASSERT_EQ(write_trace_file(none.store, path("empty.trc")), trace_file_status::ok);
    EXPECT_EQ(slurp(dir_ / "empty.trc"), "0 ");

    program before;
    before.trace("target",
                 {hop_row_of("gw1", "10.0.0.1", 3), timeout_row(), hop_row_of("target", "10.0.0.9", 45), done_row()});
    ASSERT_EQ(write_trace_file(before.store, path("example.trc")), trace_file_status::ok);
    EXPECT_EQ(slurp(dir_ / "example.trc"), worked_example);

    program after;
    after.resolver.table["gw1"] = {{100, 200}};
    after.resolver.table["target"] = {{300, 400}};
    ASSERT_EQ(read_trace_file(after.store, path("example.trc")), trace_file_status::ok);
    const std::string timeout = std::string(timed_out_text) + "| | |255|1";
    EXPECT_THAT(after.traces(), ElementsAre(ElementsAre("target", "gw1|10.0.0.1|3ms|0|0", timeout,
                                                        "target|10.0.0.9|45ms|0|0", "Done| | |16711680|3")));
    EXPECT_EQ(after.store.trace_count().get(), 1);
    EXPECT_THAT(after.sinks.lines, ElementsAre("append target"));
    // Hops read from a file are drawn into the map picture only.
    EXPECT_THAT(after.sinks.map, ElementsAre("marker 100,200", "label gw1 0 100,200 00FFFF", "route 100,200>300,400",
                                             "marker 100,200", "marker 300,400", "label target 1 300,400 00FFFF"));
    EXPECT_EQ(after.sinks.window_draws, 0);
    // The hop's data comes back from its texts.
    const hop_t* first = entries_of(after.store).at(0).chain;
    EXPECT_EQ(first->address.network_order(), ::inet_addr("10.0.0.1"));
    EXPECT_EQ(first->rtt_us, 3000);
    EXPECT_EQ(row_location_text(*first), "at gw1");
}

TEST_F(TraceFileTest, WriteReadWriteLosesOnlyTheTimesLeadingBlanks) {
    program first;
    first.trace("a.example", {hop_row_of("gw", "192.0.2.1", 1), hop_row_of("r2", "192.0.2.2", 12), timeout_row(),
                              hop_row_of("r3", "192.0.2.3", 123), hop_row_of("far", "192.0.2.4", 12345), done_row()});
    first.trace("b.example", {hop_row_of("gw", "192.0.2.1", 7), timeout_row(), timeout_row()});
    ASSERT_EQ(write_trace_file(first.store, path("one.trc")), trace_file_status::ok);
    const std::string once = slurp(dir_ / "one.trc");
    EXPECT_EQ(once,
              "2 a.example 6 0 gw 192.0.2.1    1ms 0 r2 192.0.2.2   12ms 255 Timed out. Retrying...  "
              "0 r3 192.0.2.3  123ms 0 far 192.0.2.4 12345ms 16711680 Done "
              "b.example 3 0 gw 192.0.2.1    7ms 255 Timed out. Retrying...  255 Timed out. Retrying...  ");

    program second;
    ASSERT_EQ(read_trace_file(second.store, path("one.trc")), trace_file_status::ok);
    ASSERT_EQ(write_trace_file(second.store, path("two.trc")), trace_file_status::ok);
    EXPECT_EQ(slurp(dir_ / "two.trc"),
              "2 a.example 6 0 gw 192.0.2.1 1ms 0 r2 192.0.2.2 12ms 255 Timed out. Retrying...  "
              "0 r3 192.0.2.3 123ms 0 far 192.0.2.4 12345ms 16711680 Done "
              "b.example 3 0 gw 192.0.2.1 7ms 255 Timed out. Retrying...  255 Timed out. "
              "Retrying...  ");

    program third;
    ASSERT_EQ(read_trace_file(third.store, path("two.trc")), trace_file_status::ok);
    ASSERT_EQ(write_trace_file(third.store, path("three.trc")), trace_file_status::ok);
    EXPECT_EQ(slurp(dir_ / "three.trc"), slurp(dir_ / "two.trc"));
}

// An IPv6 hop is written in its canonical text and comes back an IPv6 address; a file that
// mixes IPv4 and IPv6 traces is read and written again to the byte.
TEST_F(TraceFileTest, IPv6HopsAreWrittenAsTextAndAMixedFileRoundTrips) {
    program first;
    first.trace("v4.example",
                {hop_row_of("gw", "192.0.2.1", 1), timeout_row(), hop_row_of("far", "192.0.2.4", 40), done_row()});
    first.trace("2001:db8::4", {hop_row_of("gw6", "2001:db8:0:1:0:0:0:1", 2), timeout_row(),
                                hop_row_of("2001:db8::4", "2001:DB8::4", 41), done_row()});
    ASSERT_EQ(write_trace_file(first.store, path("mixed.trc")), trace_file_status::ok);
    const std::string once = slurp(dir_ / "mixed.trc");
    EXPECT_EQ(once,
              "2 v4.example 4 0 gw 192.0.2.1    1ms 255 Timed out. Retrying...  0 far 192.0.2.4   40ms "
              "16711680 Done 2001:db8::4 4 0 gw6 2001:db8:0:1::1    2ms 255 Timed out. Retrying...  "
              "0 2001:db8::4 2001:db8::4   41ms 16711680 Done ");

    program second;
    second.resolver.table["gw6"] = {{100, 200}};
    ASSERT_EQ(read_trace_file(second.store, path("mixed.trc")), trace_file_status::ok);
    ASSERT_EQ(entries_of(second.store).size(), 2u);
    const hop_t* v4 = entries_of(second.store)[0].chain;
    const hop_t* v6 = entries_of(second.store)[1].chain;
    EXPECT_EQ(v4->address, ip_address::from_octets(192, 0, 2, 1));
    EXPECT_EQ(v6->address, *parse_ip6_address("2001:db8:0:1::1"));
    EXPECT_EQ(row_location_text(*v6), "at gw6");
    EXPECT_EQ(v6->next->next->address, *parse_ip6_address("2001:db8::4"));
    ASSERT_EQ(write_trace_file(second.store, path("again.trc")), trace_file_status::ok);
    program third;
    ASSERT_EQ(read_trace_file(third.store, path("again.trc")), trace_file_status::ok);
    ASSERT_EQ(write_trace_file(third.store, path("third.trc")), trace_file_status::ok);
    EXPECT_EQ(slurp(dir_ / "third.trc"), slurp(dir_ / "again.trc"));
    // Only the times' leading blanks go, as for IPv4.
    EXPECT_EQ(slurp(dir_ / "again.trc"),
              "2 v4.example 4 0 gw 192.0.2.1 1ms 255 Timed out. Retrying...  0 far "
              "192.0.2.4 40ms 16711680 Done 2001:db8::4 4 0 gw6 2001:db8:0:1::1 2ms 255 "
              "Timed out. Retrying...  0 2001:db8::4 2001:db8::4 41ms 16711680 Done ");
}

// Rows whose kind the format cannot carry: what is written and what comes back.
TEST_F(TraceFileTest, RowsTheFormatCannotTellApart) {
    const struct {
        const char* what;
        given_row row;
        const char* written;   // the row's tokens in the file
        const char* read_back; // the row as read, or "" when it is not in the file
    } cases[] = {
        // The reader takes the word Done for the message whatever follows, so the hop is
        // written as the message is and comes back as the message, in the hop's colour.
        {"a hop named Done", hop_row_of("Done", "192.0.2.7", 5), "0 Done ", "Done| | |0|3"},
        // "Timed" and the two words after it are the timeout message, so the hop's address
        // and time are read as those words.
        {"a hop named Timed", hop_row_of("Timed", "192.0.2.7", 5), "0 Timed 192.0.2.7    5ms ",
         "Timed out. Retrying... | | |0|1"},
        // An error row of the engine would fall apart into words at its blanks: left out.
        {"an error row", {row_kind::message, "Can't send probe: Network is unreachable", " ", " ", colour_red}, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        program before;
        before.trace("t", {hop_row_of("gw", "192.0.2.1", 1), c.row, hop_row_of("end", "192.0.2.9", 9), done_row()});
        ASSERT_EQ(write_trace_file(before.store, path("odd.trc")), trace_file_status::ok);
        const bool kept = *c.read_back != '\0';
        EXPECT_EQ(slurp(dir_ / "odd.trc"), std::string("1 t ") + (kept ? "4" : "3") + " 0 gw 192.0.2.1    1ms " +
                                               c.written + "0 end 192.0.2.9    9ms 16711680 Done ");

        program after;
        ASSERT_EQ(read_trace_file(after.store, path("odd.trc")), trace_file_status::ok);
        std::vector<std::string> expected{"t", "gw|192.0.2.1|1ms|0|0"};
        if (kept) expected.push_back(c.read_back);
        expected.push_back("end|192.0.2.9|9ms|0|0");
        expected.push_back("Done| | |16711680|3");
        EXPECT_THAT(after.traces(), ElementsAre(ElementsAreArray(expected)));
    }
}

TEST_F(TraceFileTest, LongDestinationsAreWrittenInFullAndTheLongestTokenReadsBack) {
    // 20 characters and more are written whole; 254 is the most the destination box takes, 255
    // the most a token in a file may hold.
    for (const std::size_t length : {20u, 254u, 255u}) {
        // 255 is the upper edge that must still read back; a destination of 256 characters is
        // among the damaged files further down.
        SCOPED_TRACE(length);
        const std::string destination(length, 'd');
        program before;
        before.trace(destination, {hop_row_of("gw", "192.0.2.1", 1)});
        ASSERT_EQ(write_trace_file(before.store, path("long.trc")), trace_file_status::ok);
        EXPECT_EQ(slurp(dir_ / "long.trc"), "1 " + destination + " 1 0 gw 192.0.2.1    1ms ");
        program after;
        ASSERT_EQ(read_trace_file(after.store, path("long.trc")), trace_file_status::ok);
        EXPECT_THAT(after.names(), ElementsAre(destination));
    }
}

// The reader stops at the first thing that is not a trace file and keeps the traces before it
// that were read whole; a trace cut part-way leaves no name and no chain.
TEST_F(TraceFileTest, DamagedFilesKeepTheTracesReadWhole) {
    const std::string hop_a = "0 ha 192.0.2.1 1ms ";
    const std::string trace_a = "a 2 " + hop_a + "16711680 Done ";
    const struct {
        const char* what;
        std::string text;
        trace_file_status status;
        std::vector<std::string> names;
    } cases[] = {
        {"no traces", "0 ", trace_file_status::ok, {}},
        {"an empty file", "", trace_file_status::damaged, {}},
        {"ends after the count", "2 ", trace_file_status::damaged, {}},
        {"ends inside the second trace's rows",
         "2 " + trace_a + "b 2 0 hb 192.0.2.2 2ms ",
         trace_file_status::damaged,
         {"a"}},
        {"ends inside a hop row", "2 " + trace_a + "b 1 0 hb 192.0.2.2", trace_file_status::damaged, {"a"}},
        {"ends inside the timeout message",
         "2 " + trace_a + "b 2 0 hb 192.0.2.2 2ms 255 Timed out.",
         trace_file_status::damaged,
         {"a"}},
        {"a count larger than the traces that follow",
         "3 " + trace_a + "b 1 0 hb 192.0.2.2 2ms ",
         trace_file_status::damaged,
         {"a", "b"}},
        {"a trace count that is a word", "two " + trace_a, trace_file_status::damaged, {}},
        {"a trace count with letters after it", "1x " + trace_a, trace_file_status::damaged, {}},
        {"a negative trace count", "-1 " + trace_a, trace_file_status::damaged, {}},
        {"a trace count past 32 bits", "4294967297 " + trace_a, trace_file_status::damaged, {}},
        {"a row count that is a word", "2 " + trace_a + "b many " + hop_a, trace_file_status::damaged, {"a"}},
        {"a row count far past the rows", "2 " + trace_a + "b 2147483647 " + hop_a, trace_file_status::damaged, {"a"}},
        {"a colour that is a word", "2 " + trace_a + "b 1 black hb 192.0.2.2 2ms ", trace_file_status::damaged, {"a"}},
        {"a colour past 32 bits",
         "2 " + trace_a + "b 1 2147483648 hb 192.0.2.2 2ms ",
         trace_file_status::damaged,
         {"a"}},
        {"a hop name of 256 characters",
         "2 " + trace_a + "b 1 0 " + std::string(256, 'h') + " 192.0.2.2 2ms ",
         trace_file_status::damaged,
         {"a"}},
        {"a destination of 256 characters",
         "2 " + trace_a + std::string(256, 'b') + " 1 " + hop_a,
         trace_file_status::damaged,
         {"a"}},
        {"a control character in a token",
         "2 " + trace_a + "b 1 0 h\x01 192.0.2.2 2ms ",
         trace_file_status::damaged,
         {"a"}},
        {"a NUL byte in a token",
         "2 " + trace_a + std::string("b 1 0 h\0b 192.0.2.2 2ms ", 24),
         trace_file_status::damaged,
         {"a"}},
        // Not damage: what the format allows.
        {"a trace without hop rows adds no name",
         "4 " + trace_a + "b 1 16711680 Done c 0 d 1 " + hop_a,
         trace_file_status::ok,
         {"a", "d"}},
        {"any white space between tokens",
         "1\na\t2\r\n 0  ha\v192.0.2.1\f1ms 16711680 Done",
         trace_file_status::ok,
         {"a"}},
        {"signed colours", "1 a 1 -5 ha 192.0.2.1 1ms ", trace_file_status::ok, {"a"}},
        {"tokens after the counted traces are ignored", "1 " + trace_a + "junk 7", trace_file_status::ok, {"a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put_file("damaged.trc", c.text);
        program p;
        const trace_file_status status = read_trace_file(p.store, path("damaged.trc"));
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(p.names(), c.names);
        for (const auto& e : entries_of(p.store)) EXPECT_NE(e.chain, nullptr) << e.name;
        EXPECT_EQ(p.store.trace_count().get(), static_cast<int>(c.names.size()));
        std::vector<std::string> appended;
        for (const auto& n : c.names) appended.push_back("append " + n);
        EXPECT_EQ(p.sinks.lines, appended);
        EXPECT_EQ(trace_file_message(status, "damaged.trc"),
                  status == trace_file_status::ok ? "" : "Can't read file damaged.trc");
    }
}

TEST_F(TraceFileTest, ReadingAddsToTheTracesHeld) {
    put_file("more.trc", "1 b 1 0 hb 192.0.2.2 2ms ");
    program p;
    p.trace("a", {hop_row_of("ha", "192.0.2.1", 1)});
    ASSERT_EQ(read_trace_file(p.store, path("more.trc")), trace_file_status::ok);
    EXPECT_THAT(p.traces(),
                ElementsAre(ElementsAre("a", "ha|192.0.2.1|   1ms|0|0"), ElementsAre("b", "hb|192.0.2.2|2ms|0|0")));
    EXPECT_EQ(p.store.trace_count().get(), 2);
}

TEST_F(TraceFileTest, FilesThatCannotBeReadAreRefusedAtOnce) {
    // One path for each way a name can fail to be a readable trace file. Opening a fifo to read
    // normally waits for a writer, and here there is none. The huge file is a single byte past the
    // limit and sparse, so it takes almost no room on the disk.
    std::filesystem::create_directory(dir_ / "folder.trc");
    hop::testing::make_fifo(path("fifo.trc"));
    hop::testing::make_sparse(path("huge.trc"), trace_file_limit + 1);
    const struct {
        const char* name;
        trace_file_status status;
    } cases[] = {
        {"missing.trc", trace_file_status::cannot_open},
        {"folder.trc", trace_file_status::cannot_open},
        {"fifo.trc", trace_file_status::cannot_open},
        {"huge.trc", trace_file_status::too_large},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        program p;
        // Starts as ok, which no case expects, so a read that did not get as far as storing its
        // result fails the comparison.
        trace_file_status status = trace_file_status::ok;
        hop::testing::run_promptly([&] { status = read_trace_file(p.store, path(c.name)); }, {path("fifo.trc")});
        EXPECT_EQ(status, c.status);
        EXPECT_THAT(p.names(), IsEmpty());
        // The statuses differ for the program, but the user gets one text for a missing,
        // unsuitable or oversized file.
        EXPECT_EQ(trace_file_message(status, c.name), std::string("Can't read file ") + c.name);
    }
}

TEST_F(TraceFileTest, SavingReplacesTheFileAndKeepsItsPermissions) {
    // Longer than the new content, so writing over the old bytes without cutting the file off
    // would leave a tail that the comparison below finds.
    put_file("saved.trc", "an older and much longer text than the traces written over it");
    // Set with chmod, which the umask does not touch, and to a mode that new files seldom get, so
    // a replacement file made with default rights would be noticed.
    ASSERT_EQ(::chmod(path("saved.trc").c_str(), 0640), 0);
    program p;
    p.trace("a", {hop_row_of("ha", "192.0.2.1", 1)});
    ASSERT_EQ(write_trace_file(p.store, path("saved.trc")), trace_file_status::ok);
    EXPECT_EQ(slurp(dir_ / "saved.trc"), "1 a 1 0 ha 192.0.2.1    1ms ");
    struct stat st {};
    ASSERT_EQ(::stat(path("saved.trc").c_str(), &st), 0);
    // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky,
    // so these must match as well.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_THAT(others({"saved.trc"}), IsEmpty());

    // A link to the file stays a link; the file it names is replaced.
    std::filesystem::create_symlink(dir_ / "saved.trc", dir_ / "link.trc");
    // A second trace makes the text differ from the first save, so the check on saved.trc proves
    // that this write went through the link.
    p.trace("b", {hop_row_of("hb", "192.0.2.2", 2)});
    ASSERT_EQ(write_trace_file(p.store, path("link.trc")), trace_file_status::ok);
    EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "link.trc"));
    EXPECT_EQ(slurp(dir_ / "saved.trc"), "2 a 1 0 ha 192.0.2.1    1ms b 1 0 hb 192.0.2.2    2ms ");
    EXPECT_THAT(others({"saved.trc", "link.trc"}), IsEmpty());
}

TEST_F(TraceFileTest, AWriteThatFailsPartWayLeavesTheOldFile) {
    program old_traces;
    old_traces.trace("kept", {hop_row_of("ha", "192.0.2.1", 1), done_row()});
    ASSERT_EQ(write_trace_file(old_traces.store, path("saved.trc")), trace_file_status::ok);
    const std::string before = slurp(dir_ / "saved.trc");

    program p;
    // Fifty traces of more than 40 bytes each come to over 2000 bytes, far beyond the limit set
    // below, while the old file, at 45 bytes, fits within it.
    for (int i = 0; i < 50; ++i) p.trace("t" + std::to_string(i), {hop_row_of("hop", "192.0.2.1", i), done_row()});
    // Files may grow to 100 bytes only: the write fails part-way, as on a full disk (root is
    // held to this limit too, unlike to permissions).
    struct rlimit old_limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // Only the soft limit is lowered. The hard limit stays as it was, so a process without special
    // rights can raise the soft one again afterwards.
    struct rlimit small = old_limit;
    small.rlim_cur = 100;
    // Going past the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored the write call fails with an error instead, and that is the path under test.
    const sighandler_t old_handler = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked only after the limit and the handler are put back, because
    // the limit holds for the whole process, including any report the test program itself writes.
    const trace_file_status status = write_trace_file(p.store, path("saved.trc"));
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    ::signal(SIGXFSZ, old_handler);

    EXPECT_EQ(status, trace_file_status::cannot_write);
    EXPECT_EQ(trace_file_message(status, "saved.trc"), "Can't write to file saved.trc");
    // The old file must hold its former bytes, neither cut short nor mixed with the new traces,
    // and the unfinished output must be gone from the folder.
    EXPECT_EQ(slurp(dir_ / "saved.trc"), before);
    EXPECT_THAT(others({"saved.trc"}), IsEmpty());
}

// What a save cut short by a crash left beside the file: the next save of that file removes
// the temporaries of processes that have ended, and nothing else.
TEST_F(TraceFileTest, TheNextSaveSweepsTheTemporariesACrashLeft) {
    // A process number that no longer runs: a child that has ended and been waited for.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::string dead = std::to_string(child);
    const std::string running = std::to_string(::getppid());
    const struct {
        std::string name;
        bool swept;
    } rows[] = {
        {".saved.trc.tmp-" + dead + "-0", true},     {".saved.trc.tmp-" + dead + "-17", true},
        {".saved.trc.tmp-" + running + "-3", false}, // its writer may be saving now
        {".other.trc.tmp-" + dead + "-0", false},    // another file's
        {".saved.trc.tmp-" + dead + "-x", false},    // not a name the writer gives
        {".saved.trc.tmp-" + dead, false},           {"saved.trc.tmp-" + dead + "-0", false},
    };
    std::vector<std::string> kept{"saved.trc"};
    for (const auto& r : rows) {
        put_file(r.name, "half a file");
        if (!r.swept) kept.push_back(r.name);
    }
    // A link by a temporary's name is not followed, and not removed either.
    put_file("target", "kept");
    std::filesystem::create_symlink(dir_ / "target", dir_ / (".saved.trc.tmp-" + dead + "-5"));
    kept.push_back("target");
    kept.push_back(".saved.trc.tmp-" + dead + "-5");

    program p;
    p.trace("a", {hop_row_of("ha", "192.0.2.1", 1)});
    ASSERT_EQ(write_trace_file(p.store, path("saved.trc")), trace_file_status::ok);
    std::vector<std::string> left;
    for (const auto& f : std::filesystem::directory_iterator(dir_)) left.push_back(f.path().filename().string());
    EXPECT_THAT(left, UnorderedElementsAreArray(kept));
    EXPECT_EQ(slurp(dir_ / "target"), "kept");
    EXPECT_EQ(slurp(dir_ / "saved.trc"), "1 a 1 0 ha 192.0.2.1    1ms ");
}

TEST_F(TraceFileTest, WritesThatCannotStartReportFailure) {
    program p;
    p.trace("a", {hop_row_of("ha", "192.0.2.1", 1)});
    std::filesystem::create_directory(dir_ / "folder.trc");
    // Two targets where no file can be put: one whose parent folder does not exist and one that is
    // itself a folder. The folder must still be there afterwards, with nothing left beside it.
    EXPECT_EQ(write_trace_file(p.store, path("no-such-folder/x.trc")), trace_file_status::cannot_write);
    EXPECT_EQ(write_trace_file(p.store, path("folder.trc")), trace_file_status::cannot_write);
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / "folder.trc"));
    EXPECT_THAT(others({"folder.trc"}), IsEmpty());
}

TEST_F(TraceFileTest, AReadOnlyFileIsNotReplaced) {
    put_file("locked.trc", worked_example);
    // Nobody has the right to write the file, but the folder is open to everyone, so the refusal
    // has to come from the file's own mode and not from its surroundings.
    ASSERT_EQ(::chmod(path("locked.trc").c_str(), 0444), 0);
    // Root may write any file: the write is made as nobody, in a folder anyone may write.
    ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
    const bool as_root = ::geteuid() == 0;
    if (as_root) {
        // Only the effective user changes. The real user stays root, which is what allows the
        // switch back below.
        ASSERT_EQ(::seteuid(65534), 0);
    }
    program p;
    p.trace("a", {hop_row_of("ha", "192.0.2.1", 1)});
    const trace_file_status status = write_trace_file(p.store, path("locked.trc"));
    // Switched back before the checks and the clean-up, so the rest of this test and those after
    // it run with the rights they started with.
    if (as_root) {
        ASSERT_EQ(::seteuid(0), 0);
    }
    EXPECT_EQ(status, trace_file_status::cannot_write);
    EXPECT_EQ(slurp(dir_ / "locked.trc"), worked_example);
    EXPECT_THAT(others({"locked.trc"}), IsEmpty());
}

TEST_F(TraceFileTest, NothingIsReadOrWrittenWhileATraceIsWritten) {
    put_file("saved.trc", worked_example);
    program p;
    // Marks a trace as being written without a thread to write it. Both directions must then
    // answer busy and leave both file and list alone.
    p.store.begin_writing();
    EXPECT_EQ(write_trace_file(p.store, path("saved.trc")), trace_file_status::busy);
    EXPECT_EQ(read_trace_file(p.store, path("saved.trc")), trace_file_status::busy);
    // Has to come before names(), since the store does not hand out its entries while it is being
    // written to.
    p.store.end_writing();
    EXPECT_EQ(slurp(dir_ / "saved.trc"), worked_example);
    EXPECT_THAT(p.names(), IsEmpty());
    EXPECT_EQ(trace_file_message(trace_file_status::busy, "saved.trc"), "Trace currently running");
}

TEST_F(TraceFileTest, RandomTracesSurviveASaveAndAnOpen) {
    std::mt19937 random(20261222);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    auto word = [&](int length) {
        std::string w;
        for (int i = 0; i < length; ++i) w += static_cast<char>(pick(0x21, 0x7E));
        return w;
    };
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        program before;
        std::vector<std::vector<std::string>> expected;
        const int traces = pick(0, 6);
        for (int t = 0; t < traces; ++t) {
            const std::string destination = word(pick(1, 254));
            std::vector<given_row> rows;
            std::vector<std::string> kept{destination};
            const int count = pick(1, 40);
            for (int r = 0; r < count; ++r) {
                given_row row;
                const int kind = r == 0 ? 0 : pick(0, 4);
                if (kind == 3) {
                    row = timeout_row();
                } else if (kind == 4) {
                    row = done_row();
                } else {
                    std::string name = word(pick(1, 255));
                    if (name == "Done" || name == "Timed") name += "x";
                    char address[16];
                    std::snprintf(address, sizeof address, "%d.%d.%d.%d", pick(0, 255), pick(0, 255), pick(0, 255),
                                  pick(0, 255));
                    row = hop_row_of(name, address, pick(0, 99999), static_cast<std::int32_t>(random()));
                }
                rows.push_back(row);
                // Read back, a time has lost its leading blanks (a message row's " " stays).
                if (const auto digits = row.time.find_first_not_of(' '); digits != std::string::npos)
                    row.time.erase(0, digits);
                kept.push_back(row_text(row));
            }
            before.trace(destination, rows);
            expected.push_back(kept);
        }
        ASSERT_EQ(write_trace_file(before.store, path("random.trc")), trace_file_status::ok);
        program after;
        ASSERT_EQ(read_trace_file(after.store, path("random.trc")), trace_file_status::ok);
        EXPECT_EQ(after.traces(), expected);
        EXPECT_EQ(after.store.trace_count().get(), traces);
    }
}

// Locates hop "hN" at (N, 2N) after holding it until `together` look-ups are under way at
// once (or a second has passed), so a read that locates one hop at a time is seen; a hop
// whose name begins with "slow" waits for its thread's stop and is then not located, as a
// LOC look-up given up on falls back to a table that does not know the hop.
class gathering_resolver final : public hop_resolver {
public:
    explicit gathering_resolver(int together) : together_(together) {}
    std::optional<hop_position> resolve_hop(const hop_row& hop, bool) override {
        const std::string name = row_name_text(hop);
        std::unique_lock lock(mutex_);
        most_ = std::max(most_, ++inside_);
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::seconds(1), [&] { return inside_ >= together_ || gathered_; });
        gathered_ = true;
        lock.unlock();
        if (name.rfind("slow", 0) == 0)
            while (!stop_requested_here()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        lock.lock();
        --inside_;
        if (name.rfind("slow", 0) == 0 || name[0] != 'h') return std::nullopt;
        const int n = std::stoi(name.substr(1));
        return hop_position{{n, 2 * n}, 0.0, 0.0, location_source::hosts, "at " + name};
    }
    int most_at_once() {
        std::lock_guard lock(mutex_);
        return most_;
    }

private:
    const int together_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int inside_ = 0, most_ = 0;
    bool gathered_ = false;
};

// A file of `traces` traces of `hops` hops h1, h2, ... each (names counting on across the
// traces), every trace ending in Done.
std::string numbered_file(int traces, int hops, const std::string& extra_hop = {}) {
    std::string text = std::to_string(traces) + " ";
    int n = 0;
    for (int t = 0; t < traces; ++t) {
        const bool extra = t == 0 && !extra_hop.empty();
        text += "dest" + std::to_string(t) + " " + std::to_string(hops + 1 + (extra ? 1 : 0)) + " ";
        if (extra) text += "0 " + extra_hop + " 192.0.2.99 5ms ";
        for (int h = 0; h < hops; ++h) {
            ++n;
            text += "0 h" + std::to_string(n) + " 192.0.2." + std::to_string(n) + " 3ms ";
        }
        text += "255 Done ";
    }
    return text;
}

struct located_program {
    explicit located_program(int together) : resolver(together) { sinks.store = &store; }
    view_state view;
    busy_state busy;
    gathering_resolver resolver;
    recording_sinks sinks;
    trace_store store{view, busy, resolver, sinks.sinks()};
};

// Hops located several at once are added in the file's order with the positions found for
// them: the rows, the drawings and the positions are those of a read one hop at a time.
TEST_F(TraceFileTest, HopsLocatedSeveralAtOnceAreAddedAsWhenLocatedInTurn) {
    put_file("many.trc", numbered_file(6, 5));
    located_program serial(1), parallel(4);
    trace_read_progress progress;
    ASSERT_EQ(read_trace_file(serial.store, path("many.trc")), trace_file_status::ok);
    ASSERT_EQ(read_trace_file(parallel.store, path("many.trc"), {4, &progress, false}), trace_file_status::ok);
    EXPECT_EQ(serial.resolver.most_at_once(), 1);
    EXPECT_EQ(parallel.resolver.most_at_once(), 4);
    EXPECT_EQ(progress.hops.load(), 30);
    EXPECT_EQ(progress.located.load(), 30);
    EXPECT_THAT(parallel.sinks.snapshot(parallel.sinks.rows),
                ElementsAreArray(serial.sinks.snapshot(serial.sinks.rows)));
    EXPECT_THAT(parallel.sinks.snapshot(parallel.sinks.map), ElementsAreArray(serial.sinks.snapshot(serial.sinks.map)));
    std::vector<std::string> positions;
    for (const auto& entry : entries_of(parallel.store))
        for (const hop_t* row = entry.chain; row != nullptr; row = row->next.get())
            if (row->position) positions.push_back(row_name_text(*row) + "@" + std::to_string(row->position->at.x));
    ASSERT_EQ(positions.size(), 30u);
    EXPECT_EQ(positions.front(), "h1@1");
    EXPECT_EQ(positions.back(), "h30@30");
    EXPECT_EQ(parallel.store.trace_count().get(), 6);
}

// Cancelling gives up on the look-ups still waiting: the read ends soon with every trace, the
// hops given up on unlocated and the others where they were found.
TEST_F(TraceFileTest, ACancelledReadEndsSoonWithEveryTraceAndTheHopsGivenUpOnUnlocated) {
    put_file("slow.trc", numbered_file(3, 4, "slow.example"));
    located_program p(2);
    trace_read_progress progress;
    trace_file_status status = trace_file_status::busy;
    std::thread reader([&] { status = read_trace_file(p.store, path("slow.trc"), {2, &progress, false}); });
    while (progress.located.load() < 12) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto cancelled = std::chrono::steady_clock::now();
    progress.cancel = true;
    reader.join();
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::milliseconds(500));
    EXPECT_EQ(status, trace_file_status::ok);
    EXPECT_EQ(progress.located.load(), 13);
    ASSERT_EQ(p.store.trace_names(), (std::vector<std::string>{"dest0", "dest1", "dest2"}));
    const hop_t* first = entries_of(p.store).front().chain;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(row_name_text(*first), "slow.example");
    EXPECT_FALSE(first->position);
    ASSERT_NE(first->next, nullptr);
    ASSERT_TRUE(first->next->position);
    EXPECT_EQ(first->next->position->at, (map_position{1, 2}));
}

// A read into a store whose writing state the caller holds goes ahead; without that word it
// is refused as before.
TEST_F(TraceFileTest, AReadHeldByItsCallerGoesAheadWhileTheStoreIsWritten) {
    put_file("saved.trc", worked_example);
    program p;
    p.store.begin_writing();
    EXPECT_EQ(read_trace_file(p.store, path("saved.trc"), {1, nullptr, true}), trace_file_status::ok);
    p.store.end_writing();
    EXPECT_EQ(p.names(), (std::vector<std::string>{"target"}));
}

} // namespace
} // namespace hop::test
