/*
 * Compares two traces read from one or two trace files and prints the TTLs that differ.
 * run_headless_compare loads the files into one trace_store, picks a pair of the exported traces
 * and hands it to compare_report, which lays out the TTLs that compare_traces lists as changed.
 * The first file must be read before the second, because the pair is picked by position among the
 * store's entries. The exported traces live only inside the visit_entries callback, so the report
 * is built and printed there.
 */
#include "app/headless_compare.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "app/headless_trace.h"
#include "export/export_rows.h"
#include "export/trace_compare.h"
#include "map/view_state.h"
#include "tracing/hop_resolver.h"
#include "tracing/trace_file.h"
#include "tracing/trace_store.h"

namespace hop {

namespace {

// Width in bytes of the left column. A longer left side is not cut; it pushes the right side
// along.
constexpr std::size_t side_width = 44;

// One side of a changed TTL: "NAME ADDRESS 12.5 ms", the name left out when it is the address.
std::string side_text(const export_hop* hop) {
    if (hop == nullptr) return "-";
    if (hop->row->kind != row_kind::hop) return "*";
    const std::string name = hop_name_value(*hop), address = hop_address_value(*hop), rtt = hop_rtt_value(*hop);
    std::string text = name;
    if (address != name && !address.empty()) text += (text.empty() ? "" : " ") + address;
    if (!rtt.empty()) text += " " + rtt + " ms";
    return text;
}

std::map<int, const export_hop*> by_ttl(const export_trace& trace) {
    std::map<int, const export_hop*> hops;
    // emplace keeps the first hop when a TTL occurs twice. The pointers lead into trace.hops, so
    // the trace must outlive the map.
    for (const export_hop& hop : trace.hops) hops.emplace(hop.ttl, &hop);
    return hops;
}

const export_hop* at(const std::map<int, const export_hop*>& hops, int ttl) {
    const auto found = hops.find(ttl);
    return found == hops.end() ? nullptr : found->second;
}

// Reads the trace file at `path` into the store; false with the reason printed.
bool read_into(trace_store& store, const std::string& path) {
    const trace_file_status status = read_trace_file(store, path);
    if (status == trace_file_status::ok) return true;
    std::fprintf(stderr, "hopscope: %s\n", trace_file_message(status, path).c_str());
    return false;
}

} // namespace

std::string compare_report(const export_trace& before, const export_trace& after) {
    const trace_comparison comparison = compare_traces(before, after);
    std::string out = "Before: " + *before.destination + "\nAfter:  " + *after.destination + "\n";
    if (!comparison.changed_ttls.empty()) {
        const std::string head = "Before";
        // "TTL  " is as wide as the "%3d  " of the rows, and the 6 letters of head get 38 spaces
        // to fill the 44.
        out += "TTL  " + head + std::string(side_width - head.size(), ' ') + "  After\n";
        const auto a = by_ttl(before), b = by_ttl(after);
        for (const int ttl : comparison.changed_ttls) {
            char number[16];
            std::snprintf(number, sizeof number, "%3d  ", ttl);
            std::string left = side_text(at(a, ttl));
            if (left.size() < side_width) left.append(side_width - left.size(), ' ');
            out += number + left + "  " + side_text(at(b, ttl)) + "\n";
        }
    }
    return out + comparison.summary + "\n";
}

int run_headless_compare(const compare_options& options) {
    auto view = std::make_unique<view_state>();
    null_hop_resolver resolver;
    no_windows silent;
    no_picture picture;
    const busy_state busy;
    trace_store store(*view, busy, resolver, store_sinks{silent, silent, picture, silent});
    if (!read_into(store, options.first)) return 1;
    // Taken between the two reads, so it marks where the second file's traces begin.
    std::size_t first_count = store.trace_names().size();
    if (!options.second.empty() && !read_into(store, options.second)) return 1;

    // Stays 1 when the callback returns early with a message.
    int status = 1;
    store.visit_entries([&](const std::vector<trace_entry>& entries) {
        const std::vector<export_trace> traces = export_traces(entries);
        // The chained traces of the first file come first; a trace file adds no entry
        // without a chain, so the counts agree.
        first_count = std::min(first_count, traces.size());
        const export_trace *before = nullptr, *after = nullptr;
        if (options.second.empty()) {
            if (traces.size() < 2) {
                std::fprintf(stderr, "hopscope: %s holds %zu trace%s; two are needed to compare\n",
                             options.first.c_str(), traces.size(), traces.size() == 1 ? "" : "s");
                return;
            }
            // With three traces in the file, indexes 1 and 2 are compared.
            before = &traces[traces.size() - 2];
            after = &traces.back();
        } else {
            // An unchanged count means that the second file added no trace.
            if (first_count == 0 || traces.size() == first_count) {
                std::fprintf(stderr, "hopscope: %s holds no trace to compare\n",
                             (first_count == 0 ? options.first : options.second).c_str());
                return;
            }
            // The last trace of each file: with 2 and 3 traces, indexes 1 and 4.
            before = &traces[first_count - 1];
            after = &traces.back();
        }
        const std::string report = compare_report(*before, *after);
        std::fwrite(report.data(), 1, report.size(), stdout);
        // Flushing here lets a failed write, such as on a full disk, reach the exit status.
        status = std::fflush(stdout) == 0 ? 0 : 1;
    });
    return status;
}

} // namespace hop
