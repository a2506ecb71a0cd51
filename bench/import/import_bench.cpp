// A RIPE Atlas traceroute measurement of 1,000 (and 10,000) probes to one destination,
// generated here (16 to 24 hops a probe, three probes a hop, a few timeouts), imported as one
// JSON array and as JSON Lines, and added to a trace store. The reference is
// nlohmann::json::parse of the same text, which builds the document and reads nothing out of
// it: the import's ratio to it is its own cost on top of the JSON parsing. The goals: such a
// measurement opens in seconds, and 10,000 results import in at most 1.5 times the time and
// the memory of the plain parse. The memory is the heap's peak during one run above what was
// held before it (peak_heap_MiB), counted by this program's operator new.

#include <malloc.h>

#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <string_view>

#include "atlas_results.h"
#include "import/trace_import.h"
#include "location/hop_location.h"
#include "location/location_table.h"
#include "tracing/trace_store.h"

namespace {

std::atomic<std::size_t> heap_live{0}, heap_peak{0};

void note_allocation(std::size_t bytes) {
    const std::size_t now = heap_live.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    std::size_t peak = heap_peak.load(std::memory_order_relaxed);
    while (now > peak && !heap_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {}
}

} // namespace

// Every allocation of the program through operator new is counted (the sizes malloc gave).
void* operator new(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    note_allocation(malloc_usable_size(p));
    return p;
}
void operator delete(void* p) noexcept {
    if (p == nullptr) return;
    heap_live.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

struct measurement {
    std::string array, lines;
    explicit measurement(int probes) {
        std::mt19937 rng(42);
        array = "[";
        for (int p = 0; p < probes; ++p) {
            const std::string r = hop::bench::atlas_result(rng, p);
            array += (p ? ",\n" : "\n") + r;
            lines += r + "\n";
        }
        array += "\n]\n";
        // The benchmark measures a file that imports whole.
        const auto whole = static_cast<std::size_t>(probes);
        if (hop::parse_import(array).traces.size() != whole || hop::parse_import(lines).traces.size() != whole) {
            std::fprintf(stderr, "the generated measurement does not import whole\n");
            std::exit(1);
        }
    }
};

// The measurement of the benchmark's probe count (its argument).
const measurement& data(const benchmark::State& state) {
    static std::map<int, measurement> made;
    const int probes = static_cast<int>(state.range(0));
    auto found = made.find(probes);
    if (found == made.end()) found = made.emplace(probes, measurement(probes)).first;
    return found->second;
}

// The heap's peak above what it held before, over one run of `work`, in MiB.
template <class Work>
double peak_heap_mib(Work&& work) {
    const std::size_t before = heap_live.load();
    heap_peak.store(before);
    work();
    return static_cast<double>(heap_peak.load() - before) / (1024.0 * 1024.0);
}

void set_counters(benchmark::State& state, std::size_t bytes) {
    const auto probes = static_cast<double>(state.range(0));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["file_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
    state.counters["results_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * probes, benchmark::Counter::kIsRate);
}

// What one run of `work` takes at its peak, as the counter peak_heap_MiB; measured after the
// timed runs.
template <class Work>
void count_peak(benchmark::State& state, Work&& work) {
    state.counters["peak_heap_MiB"] = peak_heap_mib(work);
}

void json_parse_only(benchmark::State& state) {
    const std::string& text = data(state).array;
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
    set_counters(state, text.size());
    count_peak(state, [&] { benchmark::DoNotOptimize(nlohmann::json::parse(text)); });
}

void import_array(benchmark::State& state) {
    const std::string& text = data(state).array;
    for (auto _ : state) benchmark::DoNotOptimize(hop::parse_import(text));
    set_counters(state, text.size());
    count_peak(state, [&] { benchmark::DoNotOptimize(hop::parse_import(text)); });
}

void import_lines(benchmark::State& state) {
    const std::string& text = data(state).lines;
    for (auto _ : state) benchmark::DoNotOptimize(hop::parse_import(text));
    set_counters(state, text.size());
    count_peak(state, [&] { benchmark::DoNotOptimize(hop::parse_import(text)); });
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
    const std::string& text = data(state).array;
    auto run = [&] {
        hop::view_state view;
        hop::busy_state busy;
        hop::null_hop_resolver resolver;
        hop::no_windows windows;
        no_map map;
        hop::trace_store store{view, busy, resolver, hop::store_sinks{windows, windows, map, windows}};
        if (!hop::add_imported_traces(store, hop::parse_import(text))) state.SkipWithError("store busy");
        benchmark::DoNotOptimize(store.trace_count().get());
    };
    for (auto _ : state) run();
    set_counters(state, text.size());
    count_peak(state, run);
}

// The same with every hop located in a location table of 100,000 networks (random /8 to /24
// prefixes), as the program locates an imported hop, and the first trace then shown as an
// open shows it (rebuilt, every hop located again).
void import_located(benchmark::State& state) {
    const std::string& text = data(state).array;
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

BENCHMARK(json_parse_only)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(import_array)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(import_lines)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(import_into_store)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(import_located)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
