// One echo on the loopback, answered by the kernel, through the in-process raw socket and
// through the probe helper; then what the helper adds per probe (goal: under 0.2 ms). The
// figures are wall time per probe from the caller's side, which is what a trace waits.
// Runs in a network namespace of its own, so it needs root.

#include <arpa/inet.h>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "../../tests/platform/linux/private_network.h"
#include "platform/linux/icmp_socket_prober.h"
#include "probe/helper_prober.h"
#include "probe/probe_protocol.h"

namespace {

const std::uint32_t loopback = inet_addr("127.0.0.1");

void probe_loop(benchmark::State& state, hop::icmp_prober& prober) {
    std::int64_t answered = 0;
    for (auto _ : state) {
        const hop::probe_reply reply = prober.send_echo(hop::ip_address::from_network_order(loopback), 64, 0, 1000);
        answered += reply.kind == hop::reply_kind::echo_reply;
    }
    if (answered != static_cast<std::int64_t>(state.iterations())) state.SkipWithError("a probe went unanswered");
}

void BM_RawSocket(benchmark::State& state) {
    std::string error;
    auto prober = hop::icmp_socket_prober::open(hop::icmp_socket_kind::raw, error);
    if (!prober) {
        state.SkipWithError(error.c_str());
        return;
    }
    probe_loop(state, *prober);
}

void BM_Helper(benchmark::State& state) {
    std::string error;
    int socket_error = 0;
    auto prober = hop::helper_prober::start(HOPSCOPE_PROBE_HELPER, error, socket_error);
    if (!prober) {
        state.SkipWithError(error.c_str());
        return;
    }
    probe_loop(state, *prober);
}

// A helper sends at most probe_burst probes at once for its client (each run starts one of its
// own), so every run is of that many probes, the raw socket's too.
BENCHMARK(BM_RawSocket)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(hop::probe_burst)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Helper)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(hop::probe_burst)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// Keeps the median of each benchmark besides printing as usual.
class median_reporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> median_us;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.aggregate_name == "median") median_us[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    hop::test::private_network net;
    if (!net.ready()) {
        std::fprintf(stderr, "bench_probe_helper: %s\n", net.why_not().c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    median_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto raw = reporter.median_us.find("BM_RawSocket");
    const auto helper = reporter.median_us.find("BM_Helper");
    if (raw == reporter.median_us.end() || helper == reporter.median_us.end()) return 1;
    std::printf(
        "\nin-process raw socket: %.1f us a probe; through the helper: %.1f us; the helper adds %.1f us "
        "(goal: under 200 us)\n",
        raw->second, helper->second, helper->second - raw->second);
    return 0;
}
