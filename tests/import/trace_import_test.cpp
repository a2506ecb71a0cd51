// Importing RIPE Atlas and scamper results: the files of each format as written by hand or
// made by scamper on the test network, the results left out with their messages while the
// rest is read, and the traces added to the store like any other.

#include "import/trace_import.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../tracing/recording_sinks.h"
#include "tracing/row_text.h"
#include "tracing/trace_file.h"

namespace hop::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

std::string slurp(const std::string& name) {
    std::ifstream in(std::string(IMPORT_DATA_DIR) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A row as the tests compare it: "ADDRESS RTT_US" for a hop, the message for the others.
std::string row_text(const hop_row& row) {
    if (row.kind != row_kind::hop) return row.name;
    return to_text(row.address) + " " + std::to_string(row.rtt_us);
}

std::vector<std::string> rows_of(const imported_trace& trace) {
    std::vector<std::string> out;
    for (const hop_row& row : trace.rows) out.push_back(row_text(row));
    return out;
}

std::vector<std::string> names_of(const import_result& result) {
    std::vector<std::string> out;
    for (const imported_trace& trace : result.traces) out.push_back(trace.name);
    return out;
}

const std::string timeout = timed_out_text;
const std::string done = done_text;

// ---- RIPE Atlas ----

// The hand-written measurement holds three traceroutes of three firmware generations (5080,
// 4790 with a late reply, 4430 with the old field names), a ping and an IPv6 traceroute; as
// one array and as JSON Lines (also with the line ends of a Windows download) it gives the
// same traces.
TEST(AtlasImport, ArrayAndJsonLinesGiveTheSameTraces) {
    std::string crlf;
    for (const char c : slurp("atlas_measurement.jsonl")) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"array", slurp("atlas_measurement.json")},
        {"JSON Lines", slurp("atlas_measurement.jsonl")},
        {"JSON Lines, CR LF", crlf},
    };
    for (const auto& [what, text] : texts) {
        SCOPED_TRACE(what);
        const import_result result = parse_import(text);
        EXPECT_EQ(result.results, 5u);
        EXPECT_EQ(result.left_out, 2u);
        ASSERT_THAT(names_of(result),
                    ElementsAre("probe-6001>far.hop.test", "probe-6002>203.0.113.2", "probe-6003>silent.hop.test"));
        // The first answer of a hop gives its address and round trip; a hop where every probe
        // timed out is a timeout row; "Done" when the destination answered.
        EXPECT_THAT(rows_of(result.traces[0]),
                    ElementsAre("192.0.2.2 512", timeout, "198.51.100.6 12250", "203.0.113.14 20750", done));
        // A late reply has no round trip: the first reply that has one is taken.
        EXPECT_THAT(rows_of(result.traces[1]), ElementsAre("192.0.2.34 1125", "203.0.113.2 9875", done));
        EXPECT_THAT(rows_of(result.traces[2]), ElementsAre("192.0.2.66 750", timeout, timeout));
        for (const hop_row& row : result.traces[0].rows) {
            EXPECT_EQ(row.colour, row.kind == row_kind::hop       ? colour_black
                                  : row.kind == row_kind::timeout ? colour_red
                                                                  : colour_blue);
            EXPECT_TRUE(row.name.empty() || row.is_message()) << "a hop shows its address";
        }
    }
}

TEST(AtlasImport, MessagesNameTheResultInAnArrayAndTheLineInJsonLines) {
    EXPECT_THAT(parse_import(slurp("atlas_measurement.json")).messages,
                ElementsAre("Result 4 (line 27): a RIPE Atlas ping result, not a traceroute",
                            "Result 5 (line 31): an IPv6 result; only IPv4 results are imported so far"));
    EXPECT_THAT(parse_import(slurp("atlas_measurement.jsonl")).messages,
                ElementsAre("Line 4: a RIPE Atlas ping result, not a traceroute",
                            "Line 5: an IPv6 result; only IPv4 results are imported so far"));
}

// ---- scamper ----

// Made by scamper on the test network (make_scamper_files.sh): far.hop.test (8 hops),
// dest.hop.test (6) and silent.hop.test, which r5 drops, so the trace ends at the gap limit
// after five silent TTLs. The cycle objects around the traces are no results.
TEST(ScamperImport, TracesOfTheTestNetwork) {
    const import_result result = parse_import(slurp("scamper_three_traces.json"));
    EXPECT_EQ(result.results, 3u);
    EXPECT_EQ(result.left_out, 0u);
    EXPECT_THAT(result.messages, IsEmpty());
    ASSERT_THAT(names_of(result),
                ElementsAre("192.0.2.1>203.0.113.14", "192.0.2.1>203.0.113.2", "192.0.2.1>203.0.113.200"));
    EXPECT_THAT(rows_of(result.traces[0]),
                ElementsAre("192.0.2.2 47", "198.51.100.2 54", "198.51.100.6 96", "198.51.100.10 66",
                            "198.51.100.14 75", "203.0.113.6 140", "203.0.113.10 113", "203.0.113.14 123", done));
    EXPECT_THAT(rows_of(result.traces[1]),
                ElementsAre("192.0.2.2 51", "198.51.100.2 65", "198.51.100.6 71", "198.51.100.10 82",
                            "198.51.100.14 97", "203.0.113.2 102", done));
    EXPECT_THAT(rows_of(result.traces[2]),
                ElementsAre("192.0.2.2 53", "198.51.100.2 74", "198.51.100.6 79", "198.51.100.10 86", timeout, timeout,
                            timeout, timeout, timeout));
}

// r3 silenced, three probes at every TTL: the silent TTL is a timeout row between its
// neighbours, and each TTL keeps its first answer of three.
TEST(ScamperImport, SilentRouterAndSeveralAnswersATtl) {
    const import_result result = parse_import(slurp("scamper_silent_router.json"));
    ASSERT_EQ(result.traces.size(), 1u);
    EXPECT_THAT(rows_of(result.traces[0]),
                ElementsAre("192.0.2.2 41", "198.51.100.2 73", timeout, "198.51.100.10 79", "198.51.100.14 79",
                            "203.0.113.6 111", "203.0.113.10 107", "203.0.113.14 107", done));
}

TEST(ScamperImport, APingIsLeftOutByItsLine) {
    const import_result result = parse_import(slurp("scamper_ping.json"));
    EXPECT_THAT(result.traces, IsEmpty());
    EXPECT_THAT(result.messages, ElementsAre("Line 2: a scamper ping result, not a trace"));
}

// ---- Bad input ----

// A good result of each format, around which each bad one is put: the good ones are
// imported whatever stands between them.
const std::string good_atlas =
    R"({"fw":5080,"af":4,"dst_addr":"203.0.113.2","dst_name":"dest","prb_id":7,"msm_id":1,"type":"traceroute","result":[{"hop":1,"result":[{"from":"203.0.113.2","rtt":1.5}]}]})";
const std::string good_scamper =
    R"({"type":"trace","src":"192.0.2.1","dst":"203.0.113.2","hops":[{"addr":"203.0.113.2","probe_ttl":1,"rtt":2.5,"icmp_type":0,"icmp_code":0}]})";

struct bad_case {
    const char* what;
    std::string line;
    const char* message; // after "Line 2: "
};

TEST(ImportBadInput, EachBadResultIsNamedAndTheRestImported) {
    const std::string atlas_head = R"({"fw":5080,"prb_id":7,"msm_id":1,"type":"traceroute",)";
    const std::vector<bad_case> cases = {
        {"not JSON", "traceroute to far.hop.test", "not JSON"},
        {"broken JSON", R"({"fw":5080,"prb_id":7,})", "not JSON"},
        {"cut short", R"({"fw":5080,"prb_id":7,)", "the text ends inside this result"},
        {"invalid UTF-8", "{\"type\":\"trace\",\"src\":\"\xC3\x28\"}", "not JSON"},
        {"a number", "42", "not a result (a JSON object was expected)"},
        {"an array", "[1,2]", "not a result (a JSON object was expected)"},
        {"neither format", R"({"hello":"world"})", "neither a RIPE Atlas nor a scamper result"},
        {"atlas dns", R"({"fw":5080,"prb_id":7,"type":"dns","result":{}})",
         "a RIPE Atlas dns result, not a traceroute"},
        {"atlas no type", R"({"fw":5080,"prb_id":7,"result":[]})", "a RIPE Atlas result of no known measurement type"},
        {"atlas firmware 1", R"({"fw":1,"prb_id":7,"msm_id":1,"result":"traceroute to x"})",
         "a firmware 1 result, whose traceroute is plain text, which is not read"},
        {"atlas no dst_addr", atlas_head + R"("af":4,"result":[]})", "no \"dst_addr\""},
        {"atlas dst_addr number", atlas_head + R"("dst_addr":5,"result":[]})", "\"dst_addr\" is no text"},
        {"atlas dst_addr no address", atlas_head + R"("af":4,"dst_addr":"far","result":[]})",
         "\"dst_addr\" is no IPv4 address"},
        {"atlas af 5", atlas_head + R"("af":5,"dst_addr":"203.0.113.2","result":[]})", "\"af\" is neither 4 nor 6"},
        {"atlas af 6 by address", atlas_head + R"("dst_addr":"2001:db8::1","result":[]})",
         "an IPv6 result; only IPv4 results are imported so far"},
        {"atlas no prb_id", R"({"fw":5080,"msm_id":1,"type":"traceroute","af":4,"dst_addr":"203.0.113.2","result":[]})",
         "no \"prb_id\""},
        {"atlas prb_id text",
         R"({"fw":5080,"prb_id":"7","type":"traceroute","af":4,"dst_addr":"203.0.113.2","result":[]})",
         "\"prb_id\" is no whole number"},
        {"atlas no result", atlas_head + R"("af":4,"dst_addr":"203.0.113.2"})", "no \"result\""},
        {"atlas hop without number", atlas_head + R"("af":4,"dst_addr":"203.0.113.2","result":[{"result":[]}]})",
         "hop 1 of \"result\" has no \"hop\" number from 1 to 255"},
        {"atlas hop 256", atlas_head + R"("af":4,"dst_addr":"203.0.113.2","result":[{"hop":256,"result":[]}]})",
         "hop 1 of \"result\" has no \"hop\" number from 1 to 255"},
        {"atlas hop without replies", atlas_head + R"("af":4,"dst_addr":"203.0.113.2","result":[{"hop":1}]})",
         "hop 1 has no \"result\""},
        {"atlas every probe timed out",
         atlas_head + R"("af":4,"dst_addr":"203.0.113.2","result":[{"hop":1,"result":[{"x":"*"}]}]})",
         "no hop answered, so there is no route to show"},
        {"scamper tracelb", R"({"type":"tracelb","src":"192.0.2.1","dst":"203.0.113.2"})",
         "a scamper tracelb result, not a trace"},
        {"scamper no dst", R"({"type":"trace","src":"192.0.2.1","hops":[]})", "no \"dst\""},
        {"scamper IPv6", R"({"type":"trace","src":"2001:db8::1","dst":"2001:db8::2","hops":[]})",
         "an IPv6 result; only IPv4 results are imported so far"},
        {"scamper hops no list", R"({"type":"trace","src":"192.0.2.1","dst":"203.0.113.2","hops":{}})",
         "\"hops\" is no list"},
        {"scamper hop without ttl",
         R"({"type":"trace","src":"192.0.2.1","dst":"203.0.113.2","hops":[{"addr":"203.0.113.2"}]})",
         "hop 1 of \"hops\" has no \"probe_ttl\" from 1 to 255"},
        {"scamper hop without addr",
         R"({"type":"trace","src":"192.0.2.1","dst":"203.0.113.2","hops":[{"probe_ttl":1}]})",
         "hop 1 of \"hops\" has no IPv4 \"addr\""},
        {"scamper no answer", R"({"type":"trace","src":"192.0.2.1","dst":"203.0.113.2","hop_count":3})",
         "no hop answered, so there is no route to show"},
        {"too deep", std::string(100, '[') + std::string(100, ']'), "nested too deeply to be a result"},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.what);
        const import_result result = parse_import(good_atlas + "\n" + c.line + "\n" + good_scamper + "\n");
        EXPECT_THAT(result.messages, ElementsAre(std::string("Line 2: ") + c.message));
        EXPECT_THAT(names_of(result), ElementsAre("probe-7>dest", "192.0.2.1>203.0.113.2"));
        EXPECT_EQ(result.results, 3u);
        EXPECT_EQ(result.left_out, 1u);
    }
}

// A line of JSON Lines that stops short would otherwise run on into the lines after it.
TEST(ImportBadInput, ABrokenLineDoesNotTakeTheNextLinesAlong) {
    const std::string text = good_atlas + "\n" + R"({"fw":5080,"prb_id":7,"result":[{"hop":1,)" + "\n" + good_scamper +
                             "\n" + good_atlas + "\n";
    const import_result result = parse_import(text);
    EXPECT_THAT(result.messages, ElementsAre("Line 2: the text ends inside this result"));
    EXPECT_THAT(names_of(result), ElementsAre("probe-7>dest", "192.0.2.1>203.0.113.2", "probe-7>dest"));
}

// An array cut short (a download that stopped): the results before the cut are kept, and
// a bad element in the middle costs that element only.
TEST(ImportBadInput, AnArrayCutShortKeepsItsWholeResults) {
    const std::string text =
        "[\n" + good_atlas + ",\n{\"fw\": oops},\n" + good_atlas + ",\n" + good_atlas.substr(0, good_atlas.size() / 2);
    const import_result result = parse_import(text);
    EXPECT_THAT(result.messages,
                ElementsAre("Result 2 (line 3): not JSON", "Result 4 (line 5): the text ends inside this result"));
    EXPECT_EQ(result.traces.size(), 2u);
}

TEST(ImportBadInput, MessagesStopAtTheirLimitAndCountTheRest) {
    std::string text;
    for (int i = 0; i < 150; ++i) text += "nonsense\n";
    text += good_scamper + "\n";
    const import_result result = parse_import(text);
    ASSERT_EQ(result.messages.size(), import_message_max + 1);
    EXPECT_EQ(result.messages[99], "Line 100: not JSON");
    EXPECT_EQ(result.messages.back(), "50 more messages not shown");
    EXPECT_EQ(result.left_out, 150u);
    EXPECT_EQ(result.traces.size(), 1u);
}

// A hop's error is no reason to lose the result: the hop is a timeout, and the message says
// what the probe reported. A reply from an address of no IPv4 form is passed over.
TEST(ImportBadInput, HopErrorsAndOddRepliesKeepTheResult) {
    const std::string text =
        R"({"fw":5080,"af":4,"dst_addr":"203.0.113.2","prb_id":8,"type":"traceroute","result":[)"
        R"({"hop":1,"error":"sendto failed: Operation not permitted"},)"
        R"({"hop":2,"result":[{"from":"not-an-address","rtt":1.0},{"from":"198.51.100.2","rtt":-4},{"from":"198.51.100.3","rtt":2.0}]},)"
        R"({"hop":3,"result":[{"from":"203.0.113.2","rtt":3.0}]}]})";
    const import_result result = parse_import(text);
    ASSERT_EQ(result.traces.size(), 1u);
    EXPECT_EQ(result.traces[0].name, "probe-8>203.0.113.2");
    // The reply with a negative round trip keeps its address only when no later one has both.
    EXPECT_THAT(rows_of(result.traces[0]), ElementsAre(timeout, "198.51.100.3 2000", "203.0.113.2 3000", done));
    EXPECT_THAT(result.messages, ElementsAre("Line 1: hop 1: sendto_failed:_Operation_not_permitted",
                                             "Line 1: hop 2: \"from\" is no IPv4 address; that reply is left out"));
    EXPECT_EQ(result.left_out, 0u);
}

// The names go into the trace list and trace files as one token each.
TEST(ImportNames, ATraceNameIsOneToken) {
    const std::string text = R"({"fw":5080,"af":4,"dst_addr":"203.0.113.2","dst_name":"my host\tname","prb_id":9,)"
                             R"("type":"traceroute","result":[{"hop":1,"result":[{"from":"203.0.113.2","rtt":1}]}]})";
    const import_result result = parse_import(text);
    ASSERT_EQ(result.traces.size(), 1u);
    EXPECT_EQ(result.traces[0].name, "probe-9>my_host_name");
    // Quotes and brackets inside a string are text, not the end of the result.
    const import_result odd = parse_import(
        R"({"fw":5080,"af":4,"dst_addr":"203.0.113.2","dst_name":"odd\"}]{[\\","prb_id":9,"type":"traceroute",)"
        R"("result":[{"hop":1,"result":[{"from":"203.0.113.2","rtt":1}]}]})");
    ASSERT_EQ(odd.traces.size(), 1u) << (odd.messages.empty() ? "" : odd.messages[0]);
    EXPECT_EQ(odd.traces[0].name, "probe-9>odd\"}]{[\\");
    const std::string long_name(400, 'a');
    const import_result long_result =
        parse_import(R"({"fw":5080,"af":4,"dst_addr":"203.0.113.2","prb_id":9,"type":"traceroute","dst_name":")" +
                     long_name + R"(","result":[{"hop":1,"result":[{"from":"203.0.113.2","rtt":1}]}]})");
    ASSERT_EQ(long_result.traces.size(), 1u);
    EXPECT_EQ(long_result.traces[0].name.size(), trace_token_max);
}

// ---- Files and the store ----

class ImportFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("import_test_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(ImportFileTest, AFileIsReadOrToldWhyNot) {
    const std::string good = (dir_ / "good.json").string();
    std::ofstream(good) << slurp("scamper_three_traces.json");
    import_result result;
    EXPECT_EQ(read_import_file(good, result), import_status::ok);
    EXPECT_EQ(result.traces.size(), 3u);

    EXPECT_EQ(read_import_file((dir_ / "missing.json").string(), result), import_status::cannot_open);
    EXPECT_THAT(result.traces, IsEmpty());
    EXPECT_EQ(read_import_file(dir_.string(), result), import_status::cannot_open);
    EXPECT_EQ(import_file_message(import_status::cannot_open, "/x/missing.json", "missing.json"),
              "Can't read file missing.json");

    // A sparse file past the limit is refused by its size, unread.
    const std::string huge = (dir_ / "huge.json").string();
    std::filesystem::resize_file((std::ofstream(huge), huge), import_file_limit + 1);
    EXPECT_EQ(read_import_file(huge, result), import_status::too_large);
    EXPECT_EQ(import_file_message(import_status::too_large, huge, "huge.json"),
              too_large_message(huge, import_file_limit));
    EXPECT_EQ(import_file_message(import_status::ok, huge, "huge.json"), "");
}

struct store_program {
    view_state view;
    busy_state busy;
    table_resolver resolver;
    recording_sinks sinks;
    trace_store store{view, busy, resolver, sinks.sinks()};
    store_program() { sinks.store = &store; }
};

// The traces join the end of the list; each hop is located by the store's resolver, as any
// hop is, and listed with its time; the rows of a trace follow its hops.
TEST(ImportStore, TracesAreAddedAndLocatedLikeAnyOther) {
    store_program p;
    p.resolver.table["203.0.113.14"] = {{900, 800}, 0};
    p.store.append_trace_name("earlier");
    const import_result result = parse_import(slurp("scamper_three_traces.json"));
    ASSERT_TRUE(add_imported_traces(p.store, result));
    EXPECT_THAT(p.store.trace_names(),
                ElementsAre("earlier", "192.0.2.1>203.0.113.14", "192.0.2.1>203.0.113.2", "192.0.2.1>203.0.113.200"));
    std::vector<std::string> far_rows;
    p.store.visit_entries([&](const std::vector<trace_entry>& entries) {
        ASSERT_EQ(entries.size(), 4u);
        for (const hop_t* row = entries[1].chain.get(); row != nullptr; row = row->next.get())
            far_rows.push_back(row_name_text(*row) + "|" + row_time_text(*row) + "|" +
                               (row->position ? pos_text(row->position->at) : "-"));
    });
    EXPECT_THAT(far_rows, ElementsAreArray(std::vector<std::string>{
                              "192.0.2.2|   0ms|-", "198.51.100.2|   0ms|-", "198.51.100.6|   0ms|-",
                              "198.51.100.10|   0ms|-", "198.51.100.14|   0ms|-", "203.0.113.6|   0ms|-",
                              "203.0.113.10|   0ms|-", "203.0.113.14|   0ms|900,800", "Done| |-"}));
    EXPECT_EQ(p.store.trace_count().get(), 3);
}

TEST(ImportStore, NothingIsAddedWhileATraceIsWritten) {
    store_program p;
    p.store.begin_writing();
    EXPECT_FALSE(add_imported_traces(p.store, parse_import(slurp("scamper_three_traces.json"))));
    p.store.end_writing();
    EXPECT_THAT(p.store.trace_names(), IsEmpty());
}

} // namespace
} // namespace hop::test
