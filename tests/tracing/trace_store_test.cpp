/*
 * Drives the trace store with scripted traces and checks what it keeps, plots and reports. A test
 * describes a trace as a list of steps; run_trace teaches the resolver the known positions and
 * passes the steps to the store as hops and messages, while the recording sinks write down the
 * resulting calls as text. Expectations then compare those texts, the plotted places and the kept
 * row chains. Later tests rebuild, delete or clear traces, and check that such calls are refused
 * while a trace is running or being written. Sinks and resolver table collect across several
 * traces in one test, so a test that cares about one operation clears them just before it.
 */
#include "tracing/trace_store.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "recording_sinks.h"

namespace hop::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The expected strings below spell these positions out as numbers, "100,200" for P, so a changed
// value here has to be changed there too.
constexpr map_position P{100, 200};
constexpr map_position Q{300, 400};
constexpr map_position R{500, 600};

// One row handed to the store: a hop (with or without a known position) or a message.
struct step {
    std::string name;
    // Without a value the resolver is not taught this name, but an entry left by an earlier step
    // or test line stays in force.
    std::optional<map_position> at = std::nullopt;
    bool message = false;
    std::int32_t by_loc = 0;
    // Read by run_trace for messages only; a hop step keeps the default whatever its name says.
    row_kind kind = row_kind::hop;
};

step hop_at(std::string name, map_position at, std::int32_t by_loc = 0) { return {std::move(name), at, false, by_loc}; }
step unknown(std::string name) { return {std::move(name), std::nullopt, false, 0}; }
// Derives the kind from the text, so a test gets the timeout or done kind only by passing exactly
// timed_out_text or done_text. A hop with the same text goes through hop_at and is not classified
// here.
step message(std::string text) {
    const row_kind kind = text == done_text        ? row_kind::done
                          : text == timed_out_text ? row_kind::timeout
                                                   : row_kind::message;
    return {std::move(text), std::nullopt, true, 0, kind};
}

class StoreTest : public ::testing::Test {
protected:
    // Store and sinks refer to each other. The store takes its sinks when it is constructed, so
    // the pointer back is set in the constructor body, once the members exist.
    StoreTest() { sinks.store = &store; }

    // Runs one trace the way the engine does: the entry is appended at the first hop.
    void run_trace(const std::string& destination, const std::vector<step>& steps, bool in_window = true) {
        // The build is opened before any step, and neither begin_writing nor busy.tracing is
        // touched, so the store accepts changes as soon as this helper returns.
        store.begin_trace_build();
        bool first = true;
        for (const auto& s : steps) {
            if (s.message) {
                store.add_message(s.name, s.kind == row_kind::done ? colour_blue : colour_red, s.kind);
                // Skips the entry creation below: a message ahead of the first hop reaches the
                // store while the trace has no entry yet, and a script of messages alone leaves no
                // entry at all.
                continue;
            }
            // Must come before add_hop, which resolves the name. The table holds one position per
            // name and outlives the run, so a later rebuild finds it again, and tests change or
            // erase entries here to simulate corrections.
            if (s.at) resolver.table[s.name] = {*s.at, s.by_loc};
            if (first) {
                store.append_trace_name(destination);
                first = false;
            }
            hop_t hop;
            hop.name = s.name;
            hop.address =
                ip_address::from_network_order(inet_addr(("192.0.2." + std::to_string(s.name.size())).c_str()));
            // 12345 microseconds is what appears as "  12ms" in the expected rows.
            hop.rtt_us = 12345;
            // A hop owns its successor through a unique_ptr and so cannot be copied; it has to be
            // moved into the store.
            store.add_hop(std::move(hop), in_window);
        }
        store.finish_trace();
    }

    // The plotted route as text: one "COUNT/FAN_START:LABEL@X,Y,..." per place.
    std::vector<std::string> places() const {
        std::vector<std::string> out;
        const trace_t* trace = store.current_trace();
        // Gives the same empty result as a plotted trace without places, so tests that care about
        // the difference check current_trace() as well.
        if (trace == nullptr) return out;
        for (const place_t* place = trace->places.get(); place; place = place->next.get()) {
            std::string text = std::to_string(place->count) + "/" + std::to_string(place->fan_start) + ":";
            // Labels of one place are joined by a space, giving for example "2/0:a@100,200
            // b@100,200".
            for (const label_t* label = place->labels.get(); label; label = label->next.get())
                text += (label == place->labels.get() ? "" : " ") + label->text + "@" + pos_text({label->x, label->y});
            out.push_back(text);
        }
        return out;
    }

    // Walks a chain without owning it; a null pointer, as for an entry that never got a hop, gives
    // an empty list.
    std::vector<std::string> chain_names(const hop_t* row) const {
        std::vector<std::string> out;
        for (; row; row = row->next.get()) out.push_back(row->name);
        return out;
    }

    view_state view;
    busy_state busy;

    table_resolver resolver;
    recording_sinks sinks;
    // Declared last because its initialiser uses the four members above, and members are
    // constructed in declaration order. It is also destroyed first, while they still exist.
    trace_store store{view, busy, resolver, sinks.sinks()};
};

struct route_case {
    // Doubles as the generated test name, so it must be unique among the cases and hold only
    // letters, digits and underscores.
    const char* what;
    std::vector<step> steps;
    std::vector<std::string> places;
    std::vector<std::string> drawing;
    // GoogleTest finds this by argument-dependent lookup and prints the case name instead of the
    // raw bytes of the struct.
    friend void PrintTo(const route_case& c, std::ostream* os) { *os << c.what; }
};

// WithParamInterface is mixed in beside StoreTest so that the parameterised cases reuse the same
// fixture and helpers.
class RouteTest : public StoreTest, public ::testing::WithParamInterface<route_case> {};

TEST_P(RouteTest, FilesPlacesAndDrawsIncrementally) {
    const auto& c = GetParam();
    run_trace("dest", c.steps);
    EXPECT_THAT(places(), ElementsAreArray(c.places));
    // Compares the complete sequence of map calls in order, so a missing, extra or reordered call
    // fails; an empty expected list demands that nothing was drawn.
    EXPECT_THAT(sinks.map, ElementsAreArray(c.drawing));
    // The two flags cover opposite rules: drawing is expected with the lock held, calls into the
    // user interface without it.
    EXPECT_FALSE(sinks.drew_without_lock);
    EXPECT_FALSE(sinks.ui_call_under_lock);
}

// Gives each hop a position of its own, (0,0), (10,10) up to (110,110), so no two share a place
// and the step numbers can only come from a count that runs through the trace.
std::vector<step> twelve_places() {
    std::vector<step> steps;
    for (int i = 0; i < 12; ++i) steps.push_back(hop_at("h" + std::to_string(i), {i * 10, i * 10}));
    return steps;
}

// Places read as count/fan start. When a position is revisited, its first place carries the
// running total while the new place starts its fan where the earlier labels ended: P ends as 3/0,
// 2/1 and 3/2 after a, c and e. A move to another position expects the route, the marker at the
// old end again, the marker at the new end and then the label. The number after a label's name
// counts through the whole trace, not per place. Hops held back for want of a position are drawn
// together once the first known one arrives.
INSTANTIATE_TEST_SUITE_P(
    Cases, RouteTest,
    ::testing::Values(
        route_case{"held_back_hops_fan_at_first_known_position",
                   {unknown("a"), unknown("b"), unknown("c"), hop_at("d", P)},
                   {"4/0:a@100,200 b@100,200 c@100,200 d@100,200"},
                   {"marker 100,200", "label a 0 100,200 00FFFF", "marker 100,200", "label b 1 100,200 00FFFF",
                    "marker 100,200", "label c 2 100,200 00FFFF", "label d 3 100,200 00FFFF"}},
        route_case{"unknown_after_known_joins_previous_place_without_route",
                   {hop_at("a", P), unknown("b"), hop_at("c", Q)},
                   {"2/0:a@100,200 b@100,200", "1/0:c@300,400"},
                   {"marker 100,200", "label a 0 100,200 00FFFF", "label b 1 100,200 00FFFF", "route 100,200>300,400",
                    "marker 100,200", "marker 300,400", "label c 2 300,400 00FFFF"}},
        route_case{"revisit_fans_on_from_earlier_place",
                   {hop_at("a", P), hop_at("b", Q), hop_at("c", P), hop_at("d", Q), hop_at("e", P)},
                   // P: 1, raised to 2 by c and to 3 by e; Q: raised to 2 by d.
                   {"3/0:a@100,200", "2/0:b@300,400", "2/1:c@100,200", "2/1:d@300,400", "3/2:e@100,200"},
                   {"marker 100,200", "label a 0 100,200 00FFFF", "route 100,200>300,400", "marker 100,200",
                    "marker 300,400", "label b 1 300,400 00FFFF", "route 300,400>100,200", "marker 300,400",
                    "marker 100,200", "label c 2 100,200 00FFFF", "route 100,200>300,400", "marker 100,200",
                    "marker 300,400", "label d 3 300,400 00FFFF", "route 300,400>100,200", "marker 300,400",
                    "marker 100,200", "label e 4 100,200 00FFFF"}},
        route_case{"loc_labels_orange_others_yellow",
                   {hop_at("a", P, 1), hop_at("b", P, 0)},
                   {"2/0:a@100,200 b@100,200"},
                   {"marker 100,200", "label a 0 100,200 007FFF", "label b 1 100,200 00FFFF"}},
        route_case{"no_known_position_draws_nothing", {unknown("a"), message(timed_out_text), unknown("b")}, {}, {}}),
    [](const auto& info) { return std::string(info.param.what); });

// Twelve labels show the wrap: the first eleven get 0 to 10 and the twelfth gets 1, so 0 is used
// only by the very first label.
TEST_F(StoreTest, FanStepRunsToTenThenRestartsAtOne) {
    run_trace("dest", twelve_places());
    const auto labels = sinks.only(sinks.map, "label");
    ASSERT_EQ(labels.size(), 12u);
    std::vector<int> steps;
    // Cuts the step out of a text such as "label h11 1 110,110 00FFFF": the search starts at index
    // 6, past "label ", finds the blank after the name, and stoi stops at the next blank. This
    // relies on names without blanks.
    for (const auto& l : labels) steps.push_back(std::stoi(l.substr(l.find(' ', 6) + 1)));
    EXPECT_THAT(steps, ElementsAre(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1));
}

// The count and the plotted trace are the store's own: the program starts with none, as the
// information pane and the first full redraw show.
TEST_F(StoreTest, NewStoreCountsNoTraceAndPlotsNone) {
    EXPECT_EQ(store.trace_count(), 0);
    EXPECT_EQ(store.current_trace(), nullptr);
    EXPECT_TRUE(store.trace_names().empty());
}

TEST_F(StoreTest, FirstHopCountsTheTraceAndOwnsTheChain) {
    run_trace("first.example", {hop_at("a", P), message(timed_out_text), hop_at("b", Q), message(done_text)});
    EXPECT_EQ(store.trace_count(), 1);
    ASSERT_EQ(entries_of(store).size(), 1u);
    EXPECT_EQ(entries_of(store)[0].name, "first.example");
    EXPECT_THAT(chain_names(entries_of(store)[0].chain), ElementsAre("a", timed_out_text, "b", done_text));
    // The plotted trace points at the very chain kept in the list rather than at a copy, which is
    // why releasing an entry must also drop or replace the plotted trace.
    EXPECT_EQ(store.current_trace()->hops, entries_of(store)[0].chain);
    EXPECT_THAT(sinks.shell, ElementsAre("info 1"));
    const hop_t& kept = *entries_of(store)[0].chain;
    EXPECT_EQ(row_location_text(kept), "at a");
    EXPECT_EQ(row_time_text(kept), "  12ms");
    const hop_t& msg = *kept.next;
    // A message row fills the address, location and time columns with a single blank, which is why
    // rebuilt messages read "row Done| | | |16711680".
    EXPECT_EQ(row_address_text(msg), " ");
    EXPECT_EQ(row_location_text(msg), " ");
    EXPECT_EQ(row_time_text(msg), " ");
    EXPECT_EQ(msg.colour, colour_red);
}

TEST_F(StoreTest, ChainGoesToTheEntryAppendedLast) {
    // The file reader appends the name before the build starts; a trace without hops keeps
    // its entry without a chain, and the next trace's chain goes to its own entry.
    store.append_trace_name("no hops");
    store.begin_trace_build();
    store.add_message(timed_out_text, colour_red, row_kind::timeout);
    store.append_trace_name("with hops");
    // Opening a new build detaches the previous one: the hop added next goes to the entry appended
    // last, even though finish_trace was never called for the build before.
    store.begin_trace_build();
    hop_t a;
    a.name = "a";
    store.add_hop(std::move(a), false);
    ASSERT_EQ(entries_of(store).size(), 2u);
    EXPECT_EQ(entries_of(store)[0].chain, nullptr);
    EXPECT_THAT(chain_names(entries_of(store)[1].chain), ElementsAre("a"));
    // Two entries but a count of one: a trace is counted at its first hop, not when its name is
    // appended.
    EXPECT_EQ(store.trace_count(), 1);

    // A first hop with no entry appended for it still gets an owner, and a line.
    store.begin_trace_build();
    hop_t b;
    b.name = "b";
    store.add_hop(std::move(b), false);
    ASSERT_EQ(entries_of(store).size(), 3u);
    EXPECT_THAT(chain_names(entries_of(store)[2].chain), ElementsAre("b"));
    EXPECT_THAT(sinks.lines, ElementsAre("append no hops", "append with hops", "append "));
}

TEST_F(StoreTest, RowsAreListedWithTheirLocationText) {
    run_trace("dest", {message(timed_out_text), hop_at("a", P), unknown("b"), message(done_text)});
    // During a live trace messages arrive through their own "msg" call with text and colour, 255
    // for red and 16711680 for blue. b reads "Unresolved" although it is plotted at a's position:
    // borrowing a place on the map does not give a hop a location.
    EXPECT_THAT(sinks.rows, ElementsAre("msg Timed out. Retrying... |255", "row a|192.0.2.1|at a|  12ms|0",
                                        "row b|192.0.2.1|Unresolved|  12ms|0", "msg Done|16711680"));
    // The message before the first hop is shown but not kept.
    EXPECT_THAT(chain_names(entries_of(store)[0].chain), ElementsAre("a", "b", done_text));
}

// The flag passed with the hops decides the target: with false the drawing still happens, but no
// draw reaches the window.
TEST_F(StoreTest, FileTracesDrawIntoTheBitmapOnly) {
    run_trace("dest", {hop_at("a", P), hop_at("b", Q)}, /*in_window=*/false);
    EXPECT_EQ(sinks.window_draws, 0);
    EXPECT_GT(sinks.bitmap_only_draws, 0);
}

TEST_F(StoreTest, UnknownFirstHopTakesLastPositionOfPreviousTrace) {
    run_trace("one", {hop_at("a", P), hop_at("b", Q)});
    EXPECT_EQ(store.last_position(), Q);
    store.begin_trace_build();
    // Beginning a build takes the old trace off the plot but leaves last_position alone, so the
    // unknown hop below is plotted at Q at once instead of being held back as in a new store.
    EXPECT_EQ(store.current_trace(), nullptr);
    store.append_trace_name("two");
    hop_t hop;
    hop.name = "u";
    store.add_hop(std::move(hop), true);
    EXPECT_THAT(places(), ElementsAre("1/0:u@300,400"));
    EXPECT_EQ(store.trace_count(), 2);
}

TEST_F(StoreTest, RebuildResolvesAgainAndListsMessagesInColour) {
    run_trace("one", {unknown("a"), message(timed_out_text), hop_at("b", P), message(done_text)});
    run_trace("two", {hop_at("c", Q)});
    // A correction: a now has a position from a DNS LOC record.
    resolver.table["a"] = {R, 1};
    sinks.rows.clear();
    sinks.map.clear();
    ASSERT_TRUE(store.rebuild_trace(entries_of(store)[0].chain));

    // While running live, a waited for b and shared P with it; resolved again, it stands at R and
    // b starts a place of its own.
    EXPECT_THAT(places(), ElementsAre("1/0:a@500,600", "1/0:b@100,200"));
    EXPECT_EQ(store.current_trace()->hops, entries_of(store)[0].chain);
    EXPECT_TRUE(entries_of(store)[0].chain->by_loc());
    // A rebuild does not draw marker by marker: it puts the new places together and asks for one
    // full redraw, made after the lock is released.
    EXPECT_THAT(sinks.map, ElementsAre("redraw"));
    EXPECT_FALSE(sinks.redraw_under_lock);
    // The list is cleared and refilled from the kept chain, and messages now come back as ordinary
    // rows with blank columns instead of "msg" calls.
    EXPECT_THAT(sinks.rows,
                ElementsAre("clear", "row a|192.0.2.1|at a|  12ms|0", "row Timed out. Retrying... | | | |255",
                            "row b|192.0.2.1|at b|  12ms|0", "row Done| | | |16711680"));
}

// A hop whose position has gone (its table entry dropped) is unresolved after a rebuild:
// nothing of the earlier resolution survives in the kept row.
TEST_F(StoreTest, RebuildForgetsAPositionNoLongerKnown) {
    // a is first resolved with a position and the LOC mark, so that the rebuild has both to
    // remove.
    run_trace("one", {hop_at("a", P, 1), hop_at("b", Q)});
    resolver.table.erase("a");
    sinks.rows.clear();
    ASSERT_TRUE(store.rebuild_trace(entries_of(store)[0].chain));
    const hop_t& first = *entries_of(store)[0].chain;
    EXPECT_FALSE(first.position.has_value());
    EXPECT_FALSE(first.by_loc());
    EXPECT_THAT(sinks.rows,
                ElementsAre("clear", "row a|192.0.2.1|Unresolved|  12ms|0", "row b|192.0.2.1|at b|  12ms|0"));
}

TEST_F(StoreTest, RebuildHoldsUnknownHopsBackAndDropsARouteWithoutPositions) {
    run_trace("one", {unknown("a"), unknown("b"), hop_at("c", P), unknown("d"), hop_at("e", Q), hop_at("f", P)});
    run_trace("none", {unknown("x"), unknown("y")});
    ASSERT_TRUE(store.rebuild_trace(entries_of(store)[0].chain));
    // a and b wait for c at P, and d joins them, which makes four labels. f returns to P after e,
    // so its fan starts at 4 and the first place is raised to 5.
    EXPECT_THAT(places(), ElementsAre("5/0:a@100,200 b@100,200 c@100,200 d@100,200", "1/0:e@300,400", "5/4:f@100,200"));

    // A rebuild does not borrow the last position of another trace. With no known position of its
    // own the trace is still the plotted one, but has no places.
    ASSERT_TRUE(store.rebuild_trace(entries_of(store)[1].chain));
    ASSERT_NE(store.current_trace(), nullptr);
    EXPECT_EQ(store.current_trace()->places, nullptr);
    EXPECT_THAT(sinks.only(sinks.rows, "row"), ::testing::Contains("row y|192.0.2.1|Unresolved|  12ms|0"));

    // A null chain is a valid request that succeeds and leaves nothing plotted.
    ASSERT_TRUE(store.rebuild_trace(nullptr));
    EXPECT_EQ(store.current_trace(), nullptr);
}

// The route's decision is asked in TTL order (a timeout takes its number too), with the
// anchors of the trace's own earlier hops, anew for each trace and each rebuild; a hop whose
// position the decision takes away stands at the previous hop's position, unresolved.
TEST_F(StoreTest, EachHopIsSettledInRouteOrderWithItsTracesAnchors) {
    // Names listed as anchors count for the later hops of the same trace; a refused name loses the
    // position the table gave it.
    resolver.anchor_names = {"a"};
    resolver.refused = {"b"};
    run_trace("one", {hop_at("a", P), message(timed_out_text), hop_at("b", Q), hop_at("c", R), message(done_text)});
    run_trace("two", {hop_at("x", Q)});
    // The texts read name#number/anchors. The timeout takes number 2, so b is asked as 3 with one
    // anchor, a. The second trace starts again at 1 with none.
    EXPECT_THAT(resolver.settled, ElementsAre("a#1/0", "b#3/1", "c#4/1", "x#1/0"));
    EXPECT_THAT(sinks.only(sinks.rows, "row"), ::testing::Contains("row b|192.0.2.1|Unresolved|  12ms|0"));

    resolver.settled.clear();
    ASSERT_TRUE(store.rebuild_trace(entries_of(store)[0].chain));
    // The same numbers come out of the kept chain, which works because the timeout row was kept
    // between the hops.
    EXPECT_THAT(resolver.settled, ElementsAre("a#1/0", "b#3/1", "c#4/1"));
    // b was refused Q, so it shares a's place at P and c opens the next one.
    EXPECT_THAT(places(), ElementsAre("2/0:a@100,200 b@100,200", "1/0:c@500,600"));
}

TEST_F(StoreTest, RebuildIsRefusedWhileATraceRuns) {
    run_trace("one", {hop_at("a", P)});
    sinks.map.clear();
    // This flag alone is enough to refuse a rebuild; begin_writing is a separate reason, tested
    // further down.
    busy.tracing = 1;
    EXPECT_FALSE(store.rebuild_trace(entries_of(store)[0].chain));
    EXPECT_THAT(sinks.map, IsEmpty());
}

// The rebuild the trace list and a position correction ask for: by the index of the line.
TEST_F(StoreTest, RebuildAtAnIndexResolvesAgainOrSaysWhyNot) {
    run_trace("one", {unknown("a")});
    store.append_trace_name("no hop yet");
    // With two entries, -1 and 2 lie outside the list, while 1 is a valid line whose entry has no
    // chain yet; the caller gets the same status for both.
    for (const int index : {-1, 1, 2})
        EXPECT_EQ(store.rebuild_trace_at(index), rebuild_status::no_trace) << "index " << index;

    resolver.table["a"] = {R, 0};
    sinks.rows.clear();
    sinks.map.clear();
    store.begin_writing();
    // A refusal comes before any output: rows and map stay untouched even though the table already
    // holds a new position for a.
    EXPECT_EQ(store.rebuild_trace_at(0), rebuild_status::busy);
    store.end_writing();
    busy.tracing = 1;
    EXPECT_EQ(store.rebuild_trace_at(0), rebuild_status::busy);
    EXPECT_THAT(sinks.rows, IsEmpty());
    EXPECT_THAT(sinks.map, IsEmpty());

    busy.tracing = 0;
    EXPECT_EQ(store.rebuild_trace_at(0), rebuild_status::rebuilt);
    EXPECT_EQ(store.current_trace()->hops, entries_of(store)[0].chain);
    EXPECT_THAT(places(), ElementsAre("1/0:a@500,600"));
    EXPECT_THAT(sinks.rows, ElementsAre("clear", "row a|192.0.2.1|at a|  12ms|0"));
}

// The rebuild a position correction asks for: the plotted trace, whichever it is.
TEST_F(StoreTest, RebuildOfThePlottedTraceKeepsThatTrace) {
    EXPECT_EQ(store.rebuild_plotted_trace(), rebuild_status::no_trace) << "nothing plotted";
    run_trace("one", {unknown("a")});
    run_trace("two", {hop_at("bb", Q)});
    // Plots the older trace again, so the rebuild below has to follow the plotted trace and not
    // simply take the last one in the list.
    ASSERT_EQ(store.rebuild_trace_at(0), rebuild_status::rebuilt);
    resolver.table["a"] = {R, 0};
    sinks.rows.clear();
    busy.tracing = 1;
    EXPECT_EQ(store.rebuild_plotted_trace(), rebuild_status::busy);
    EXPECT_THAT(sinks.rows, IsEmpty());
    busy.tracing = 0;
    EXPECT_EQ(store.rebuild_plotted_trace(), rebuild_status::rebuilt);
    EXPECT_EQ(store.current_trace()->hops, entries_of(store)[0].chain);
    EXPECT_THAT(places(), ElementsAre("1/0:a@500,600"));
    EXPECT_THAT(sinks.rows, ElementsAre("clear", "row a|192.0.2.1|at a|  12ms|0"));

    ASSERT_TRUE(store.clear_traces());
    EXPECT_EQ(store.rebuild_plotted_trace(), rebuild_status::no_trace) << "cleared";
}

TEST_F(StoreTest, DeletingTheOnlyTraceClearsMapAndRows) {
    run_trace("one", {hop_at("a", P)});
    sinks.map.clear();
    sinks.rows.clear();
    ASSERT_TRUE(store.delete_trace(0));
    EXPECT_EQ(store.trace_count(), 0);
    EXPECT_EQ(store.current_trace(), nullptr);
    EXPECT_TRUE(entries_of(store).empty());
    EXPECT_THAT(sinks.map, ElementsAre("redraw"));
    EXPECT_THAT(sinks.rows, ElementsAre("clear"));
    // Sinks for lines and shell were not cleared, so the append and the count from the run come
    // first. Deleting reports the removed index and marks the data as modified.
    EXPECT_THAT(sinks.lines, ElementsAre("append one", "remove 0"));
    EXPECT_THAT(sinks.shell, ElementsAre("info 1", "modified"));
}

TEST_F(StoreTest, DeletingOneOfSeveralShowsTheLast) {
    run_trace("one", {hop_at("a", P)});
    run_trace("two", {hop_at("b", Q)});
    run_trace("three", {hop_at("c", R), message(done_text)});
    sinks.rows.clear();
    // Removes the middle entry while the last one is plotted. "three" moves from index 2 to 1, is
    // rebuilt and stays on show, so an index held by a caller from before the delete no longer
    // fits.
    ASSERT_TRUE(store.delete_trace(1));
    EXPECT_EQ(store.trace_count(), 2);
    ASSERT_EQ(entries_of(store).size(), 2u);
    EXPECT_EQ(entries_of(store)[0].name, "one");
    EXPECT_EQ(entries_of(store)[1].name, "three");
    EXPECT_EQ(store.current_trace()->hops, entries_of(store)[1].chain);
    EXPECT_THAT(places(), ElementsAre("1/0:c@500,600"));
    EXPECT_THAT(sinks.rows, ElementsAre("clear", "row c|192.0.2.1|at c|  12ms|0", "row Done| | | |16711680"));
    EXPECT_EQ(sinks.lines.back(), "remove 1");
}

TEST_F(StoreTest, DeletingOutsideTheListChangesNothing) {
    run_trace("one", {hop_at("a", P)});
    // -1 lies below the list, 1 is just past its single entry and 1000 far beyond; a refused
    // delete returns false and keeps the plot.
    for (int index : {-1, 1, 1000}) EXPECT_FALSE(store.delete_trace(index)) << index;
    EXPECT_EQ(store.trace_count(), 1);
    EXPECT_EQ(entries_of(store).size(), 1u);
    EXPECT_NE(store.current_trace(), nullptr);
}

TEST_F(StoreTest, ClearForgetsEverythingAndTheNextTraceStartsClean) {
    run_trace("one", {hop_at("a", P)});
    run_trace("two", {hop_at("b", Q), message(done_text)});
    ASSERT_TRUE(store.clear_traces());
    EXPECT_EQ(store.trace_count(), 0);
    EXPECT_EQ(store.current_trace(), nullptr);
    EXPECT_TRUE(entries_of(store).empty());
    EXPECT_EQ(sinks.lines.back(), "clear");
    // A message after clearing must not reach the released chain.
    store.add_message(done_text, colour_blue, row_kind::done);
    run_trace("three", {hop_at("c", R)});
    // The count starts again from zero after clearing, so the third trace run in this test is
    // number one.
    EXPECT_EQ(store.trace_count(), 1);
    EXPECT_THAT(places(), ElementsAre("1/0:c@500,600"));
}

// A row's kind is data: a router that happens to be named like a message row stays a hop,
// is kept with its address and time as numbers, and is plotted again when the trace is
// rebuilt.
TEST_F(StoreTest, RowsKeepTheirKindAndDataWhateverTheirText) {
    run_trace("dest", {hop_at(done_text, P), message(timed_out_text), hop_at(timed_out_text, Q), message(done_text)});
    std::vector<row_kind> kinds;
    // Reads the kind stored in each kept row, because the texts in this chain are the same for
    // hops and messages.
    for (const hop_t* row = entries_of(store).at(0).chain; row; row = row->next.get()) kinds.push_back(row->kind);
    EXPECT_THAT(kinds, ElementsAre(row_kind::hop, row_kind::timeout, row_kind::hop, row_kind::done));
    EXPECT_THAT(sinks.message_kinds, ElementsAre(row_kind::timeout, row_kind::done));
    const hop_t& first = *entries_of(store).at(0).chain;
    EXPECT_FALSE(first.is_message());
    EXPECT_EQ(first.address.network_order(), inet_addr("192.0.2.4"));
    EXPECT_EQ(first.rtt_us, 12345);

    ASSERT_TRUE(store.rebuild_trace(entries_of(store).at(0).chain));
    // Both hops come back as places of their own; had the rebuild gone by text, they would have
    // been skipped as messages.
    EXPECT_THAT(places(), ElementsAre("1/0:Done@100,200", "1/0:Timed out. Retrying... @300,400"));
}

// A trace cannot begin writing in the middle of a rebuild: the check that none is written
// and the rebuild are one critical section.
TEST_F(StoreTest, TraceBeginsWritingOnlyAfterARebuildHasEnded) {
    run_trace("one", {hop_at("a", P)});
    std::atomic<bool> began{false};
    std::thread starter;
    // The hook runs on the rebuilding thread from inside the resolver, which puts the attempt to
    // begin writing in the middle of the rebuild.
    resolver.while_resolving = [&] {
        // The hook can run more than once in a rebuild; only the first call starts the thread,
        // since assigning to a joinable std::thread ends the program.
        if (starter.joinable()) return;
        starter = std::thread([&] {
            store.begin_writing();
            began = true;
        });
        // Gives the starter time to reach begin_writing, where it has to wait as long as the
        // rebuild lasts.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(began.load()) << "a trace began writing during the rebuild";
    };
    ASSERT_TRUE(store.rebuild_trace(entries_of(store).at(0).chain));
    ASSERT_TRUE(starter.joinable());
    // Joining before the check and before end_writing guarantees that begin_writing has returned,
    // so the end is paired with a begin.
    starter.join();
    EXPECT_TRUE(began.load());
    // The hook captures locals of this test by reference while the resolver belongs to the fixture
    // and outlives them, so it is taken out here.
    resolver.while_resolving = nullptr;
    store.end_writing();
}

// While a trace is written, the calls that change or hand out the trace list refuse and
// change nothing; the names can still be read as a copy.
TEST_F(StoreTest, TraceListIsRefusedWhileATraceIsWritten) {
    run_trace("one", {hop_at("a", P)});
    store.begin_writing();
    sinks.map.clear();
    bool visited = false;
    EXPECT_FALSE(store.visit_entries([&](const std::vector<trace_entry>&) { visited = true; }));
    EXPECT_FALSE(visited);
    EXPECT_FALSE(store.delete_trace(0));
    EXPECT_FALSE(store.clear_traces());
    // The same null request succeeds when nothing is being written, so the refusal here comes from
    // the writing state and not from the argument.
    EXPECT_FALSE(store.rebuild_trace(nullptr));
    EXPECT_THAT(store.trace_names(), ElementsAre("one"));
    EXPECT_EQ(store.trace_count(), 1);
    EXPECT_NE(store.current_trace(), nullptr);
    EXPECT_THAT(sinks.map, IsEmpty());

    store.end_writing();
    ASSERT_EQ(entries_of(store).size(), 1u);
    // The same delete that was refused above goes through once writing has ended.
    EXPECT_TRUE(store.delete_trace(0));
    EXPECT_TRUE(store.trace_names().empty());
}

struct select_case {
    std::vector<std::string> names;
    std::string typed;
    std::vector<std::string> expected;
};

// The typed text must be a prefix of the line, not the other way round: "example.O" selects
// "example.org" at index 1, while "destination" does not match "dest". Of two equal lines the
// first wins, and without a match no select call is made.
TEST_F(StoreTest, SelectTraceNamePicksFirstLineBeginningWithTextIgnoringCase) {
    const std::vector<select_case> cases = {
        {{"Example.com", "example.org"}, "EXAMPLE", {"select 0"}},
        {{"Example.com", "example.org"}, "example.O", {"select 1"}},
        {{"dest", "dest"}, "dest", {"select 0"}},
        {{"dest"}, "destination", {}},
        {{}, "x", {}},
    };
    // A store and sinks of its own for each case keep the names and select calls of one case out
    // of the next; only the resolver is shared.
    for (const auto& c : cases) {
        view_state v;
        busy_state b;
        recording_sinks s;
        trace_store st(v, b, resolver, s.sinks());
        for (const auto& n : c.names) st.append_trace_name(n);
        st.select_trace_name(c.typed);
        EXPECT_THAT(s.only(s.lines, "select"), ElementsAreArray(c.expected)) << c.typed;
    }
}

// Destroying a chain of unique_ptr nodes by default nests one destructor call in another for every
// node, which at 300,000 nodes can exhaust the stack. The release functions have to take the nodes
// off one at a time and leave the caller's pointer null.
TEST(ReleaseTest, VeryLongChainsAreReleasedWithoutRecursion) {
    constexpr int length = 300'000;
    auto chain = std::make_unique<hop_t>();
    hop_t* end = chain.get();
    for (int i = 0; i < length; ++i) {
        end->next = std::make_unique<hop_t>();
        end = end->next.get();
    }
    release_chain(chain);
    EXPECT_EQ(chain, nullptr);

    auto places = std::make_unique<place_t>();
    place_t* last = places.get();
    for (int i = 0; i < length; ++i) {
        last->next = std::make_unique<place_t>();
        last = last->next.get();
        // Two labels per place make the release handle the inner label chain too; the very first
        // place has none and covers the empty case.
        last->labels = std::make_unique<label_t>();
        last->labels->next = std::make_unique<label_t>();
    }
    release_places(places);
    EXPECT_EQ(places, nullptr);
}

} // namespace
} // namespace hop::test
