// Two traces compared: the changed TTLs and the summary line, over traces built as the store
// holds them (hop rows, timeouts, "Done").
#include "export/trace_compare.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace hop {
namespace {

// A trace from its probes: an address per TTL ("" a timeout), each hop's time in
// microseconds, then "Done".
trace_entry trace_of(const std::vector<std::string>& addresses, const std::vector<std::int64_t>& rtts) {
    trace_entry entry;
    entry.name = "t";
    // Borrows the newest row so that each append is one step. Ownership stays in the chain, first
    // through `entry.chain` and then through each `next`.
    hop_t* last = nullptr;
    auto add = [&](hop_row row) {
        auto hop = std::make_unique<hop_t>();
        // Assigns only the `hop_row` part, so the new node's own link stays empty until the next
        // row is added.
        static_cast<hop_row&>(*hop) = std::move(row);
        // Taken before the move below, which leaves `hop` null. The node itself doesn't move, so
        // the pointer stays good.
        hop_t* raw = hop.get();
        if (last == nullptr)
            entry.chain = std::move(hop);
        else
            last->next = std::move(hop);
        last = raw;
    };
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        hop_row row;
        // `rtts` runs parallel to `addresses`, so a timeout needs an entry too, though it isn't
        // read. That is why the timeout case below holds a 0 in second place.
        if (addresses[i].empty()) {
            row.kind = row_kind::timeout;
            row.name = "Timed out. Retrying... ";
        } else {
            row.address = parse_ip_address(addresses[i]).value();
            row.rtt_us = rtts[i];
        }
        add(std::move(row));
    }
    hop_row done;
    done.kind = row_kind::done;
    done.name = "Done";
    add(std::move(done));
    return entry;
}

TEST(TraceCompare, ChangedHopsAndTheSummaryLine) {
    const std::vector<std::string> base = {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5", "10.0.0.6"};
    // The destination's 40000 us is the base of each time in the summaries: 52000 gives +12 ms,
    // 36600 is -3400 us and shows as -3, and 40400 shows as +0. The shorter route ends at 2000 us,
    // hence -38 ms, although its last hop is not the base trace's last hop.
    const std::vector<std::int64_t> times = {1000, 2000, 3000, 4000, 5000, 40000};
    struct row {
        const char* what;
        std::vector<std::string> after;
        std::vector<std::int64_t> after_times;
        std::vector<int> changed;
        std::string summary;
    };
    // The summary names the hop before the first change, so changes at 4, 5 and 6 read "after hop
    // 3". A change at TTL 1 has no hop before it and reads "from hop 1".
    const std::vector<row> rows = {
        {"the same", base, times, {}, "No hops changed; +0 ms at the destination"},
        {"three after hop 3, slower",
         {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.9.0.4", "10.9.0.5", "10.9.0.6"},
         {1000, 2000, 3000, 4000, 5000, 52000},
         {4, 5, 6},
         "3 hops changed after hop 3; +12 ms at the destination"},
        {"the first hop, faster (rounded)",
         {"10.9.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5", "10.0.0.6"},
         {1000, 2000, 3000, 4000, 5000, 36600},
         {1},
         "1 hop changed from hop 1; -3 ms at the destination"},
        // A hop that stopped answering changed; a hop only the second trace reached too.
        {"a timeout and a longer route",
         {"10.0.0.1", "", "10.0.0.3", "10.0.0.4", "10.0.0.5", "10.0.0.6", "10.0.0.7"},
         {1000, 0, 3000, 4000, 5000, 40000, 40400},
         {2, 7},
         "2 hops changed after hop 1; +0 ms at the destination"},
        {"a shorter route",
         {"10.0.0.1", "10.0.0.2"},
         {1000, 2000},
         {3, 4, 5, 6},
         "4 hops changed after hop 2; -38 ms at the destination"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<trace_entry> entries;
        entries.push_back(trace_of(base, times));
        entries.push_back(trace_of(r.after, r.after_times));
        const std::vector<export_trace> traces = export_traces(entries);
        // Stops this test here if a trace is missing, since the indexing below would run past the
        // end.
        ASSERT_EQ(traces.size(), 2u);
        const trace_comparison c = compare_traces(traces[0], traces[1]);
        EXPECT_EQ(c.changed_ttls, r.changed);
        EXPECT_EQ(c.summary, r.summary);
    }
}

// Without a time at either destination the summary leaves the time out.
TEST(TraceCompare, NoTimeNoTimeChange) {
    std::vector<trace_entry> entries;
    // The -1 stands for a hop that answered without a time. Its address still counts, so TTL 2 is
    // reported as changed.
    entries.push_back(trace_of({"10.0.0.1", "10.0.0.2"}, {1000, -1}));
    entries.push_back(trace_of({"10.0.0.1", "10.0.0.3"}, {1000, 9000}));
    const std::vector<export_trace> traces = export_traces(entries);
    const trace_comparison c = compare_traces(traces[0], traces[1]);
    EXPECT_EQ(c.summary, "1 hop changed after hop 1");
    EXPECT_FALSE(c.destination_change_us.has_value());
    // A change of zero is a value and not the same as no value. The second trace is used because
    // its destination has a time.
    EXPECT_EQ(compare_traces(traces[1], traces[1]).destination_change_us, 0);
}

} // namespace
} // namespace hop
