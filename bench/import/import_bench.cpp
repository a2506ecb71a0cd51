// A RIPE Atlas traceroute measurement of 1,000 probes to one destination, generated here (16
// to 24 hops a probe, three probes a hop, a few timeouts), imported as one JSON array and as
// JSON Lines, and added to a trace store. The reference is nlohmann::json::parse of the same
// text, which builds the document and reads nothing out of it: the import's ratio to it is its
// own cost on top of the JSON parsing. The goal is that such a measurement opens in seconds.

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <string_view>

#include "import/trace_import.h"
#include "location/hop_location.h"
#include "location/location_table.h"
#include "tracing/trace_store.h"

namespace {

constexpr int probes = 1000;

std::string address(std::mt19937& rng) {
    std::uniform_int_distribution<int> octet(1, 254);
    return std::to_string(octet(rng)) + "." + std::to_string(octet(rng)) + "." + std::to_string(octet(rng)) + "." +
           std::to_string(octet(rng));
}

std::string result(std::mt19937& rng, int probe) {
    std::uniform_int_distribution<int> hops(16, 24), silent(0, 9);
    std::uniform_real_distribution<double> rtt(0.2, 300.0);
    const int count = hops(rng);
    std::string r = R"({"fw":5080,"mver":"2.6.2","lts":12,"endtime":1798779400,"dst_name":"far.hop.test",)"
                    R"("dst_addr":"203.0.113.14","src_addr":"192.168.1.2","proto":"ICMP","af":4,"size":48,)"
                    R"("paris_id":1,"result":[)";
    for (int hop = 1; hop <= count; ++hop) {
        const bool last = hop == count;
        const std::string from = last ? "203.0.113.14" : address(rng);
        r += R"({"hop":)" + std::to_string(hop) + R"(,"result":[)";
        for (int i = 0; i < 3; ++i) {
            if (i) r += ",";
            if (!last && silent(rng) == 0)
                r += R"({"x":"*"})";
            else
                r += R"({"from":")" + from + R"(","ttl":)" + std::to_string(65 - hop) + R"(,"size":76,"rtt":)" +
                     std::to_string(rtt(rng)) + "}";
        }
        r += last ? "]}" : "]},";
    }
    r += R"(],"msm_id":5001,"prb_id":)" + std::to_string(6000 + probe) +
         R"(,"timestamp":1798779390,"msm_name":"Traceroute","from":"198.51.100.7","type":"traceroute"})";
    return r;
}

struct measurement {
    std::string array, lines;
    measurement() {
        std::mt19937 rng(42);
        array = "[";
        for (int p = 0; p < probes; ++p) {
            const std::string r = result(rng, p);
            array += (p ? ",\n" : "\n") + r;
            lines += r + "\n";
        }
        array += "\n]\n";
        // The benchmark measures a file that imports whole.
        if (hop::parse_import(array).traces.size() != probes || hop::parse_import(lines).traces.size() != probes) {
            std::fprintf(stderr, "the generated measurement does not import whole\n");
            std::exit(1);
        }
    }
};

const measurement& data() {
    static const measurement m;
    return m;
}

void set_counters(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["file_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
    state.counters["results_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * probes, benchmark::Counter::kIsRate);
}

void json_parse_only(benchmark::State& state) {
    const std::string& text = data().array;
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
    set_counters(state, text.size());
}

void import_array(benchmark::State& state) {
    const std::string& text = data().array;
    for (auto _ : state) benchmark::DoNotOptimize(hop::parse_import(text));
    set_counters(state, text.size());
}

void import_lines(benchmark::State& state) {
    const std::string& text = data().lines;
    for (auto _ : state) benchmark::DoNotOptimize(hop::parse_import(text));
    set_counters(state, text.size());
}

class no_map final : public hop::map_picture {
public:
    void draw_marker(const hop::view_state&, hop::map_position, bool) override {}
    void draw_route(const hop::view_state&, hop::map_position, hop::map_position, bool) override {}
    void draw_label(const hop::view_state&, std::string_view, int, hop::map_position, hop::colour_t, bool) override {}
    void redraw_map() override {}
};

// Read and added to a store (no location sources: the look-ups are measured by bench_location).
void import_into_store(benchmark::State& state) {
    const std::string& text = data().array;
    for (auto _ : state) {
        hop::view_state view;
        hop::busy_state busy;
        hop::null_hop_resolver resolver;
        hop::no_windows windows;
        no_map map;
        hop::trace_store store{view, busy, resolver, hop::store_sinks{windows, windows, map, windows}};
        if (!hop::add_imported_traces(store, hop::parse_import(text))) state.SkipWithError("store busy");
        benchmark::DoNotOptimize(store.trace_count().get());
    }
    set_counters(state, text.size());
}

// The same with every hop located in a location table of 100,000 networks (random /8 to /24
// prefixes), as the program locates an imported hop, and the first trace then shown as an
// open shows it (rebuilt, every hop located again).
void import_located(benchmark::State& state) {
    const std::string& text = data().array;
    static const hop::location_table* table = [] {
        auto* t = new hop::location_table;
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> octet(1, 254), parts(1, 3);
        for (int i = 0; i < 100000; ++i) {
            std::string prefix = std::to_string(octet(rng));
            for (int k = parts(rng); k > 1; --k) prefix += "." + std::to_string(octet(rng));
            t->add_entry(prefix, "Somewhere", 52.0, "N", 4.0, "E", hop::cache_file::networks);
        }
        return t;
    }();
    std::int64_t located = 0;
    for (auto _ : state) {
        hop::view_state view;
        hop::busy_state busy;
        hop::location_resolver resolver(*table, nullptr);
        hop::no_windows windows;
        no_map map;
        hop::trace_store store{view, busy, resolver, hop::store_sinks{windows, windows, map, windows}};
        if (!hop::add_imported_traces(store, hop::parse_import(text))) state.SkipWithError("store busy");
        if (store.rebuild_trace_at(0) != hop::rebuild_status::rebuilt) state.SkipWithError("no first trace");
        store.visit_entries([&](const std::vector<hop::trace_entry>& entries) {
            for (const auto& entry : entries)
                for (const hop::hop_t* row = entry.chain.get(); row != nullptr; row = row->next.get())
                    located += row->position.has_value();
        });
    }
    set_counters(state, text.size());
    state.counters["hops_located"] = static_cast<double>(located) / static_cast<double>(state.iterations());
}

BENCHMARK(json_parse_only)->Unit(benchmark::kMillisecond);
BENCHMARK(import_array)->Unit(benchmark::kMillisecond);
BENCHMARK(import_lines)->Unit(benchmark::kMillisecond);
BENCHMARK(import_into_store)->Unit(benchmark::kMillisecond);
BENCHMARK(import_located)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
