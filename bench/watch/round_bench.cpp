// One watch round over a prober that answers every probe at once, so what is timed is the
// driver alone: starting the probe lanes, the waits' cuts, joining them and adding each hop to
// its statistics. The goal: a round costs under a tenth of the shortest interval
// (min_watch_interval), so even the quickest watch spends its time waiting for the network.
// The counter goal_ratio is the round's time over that goal (below 1 meets it).

#include <arpa/inet.h>

#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <string>

#include "platform/stop_scope.h"
#include "watch/watch_driver.h"

namespace {

const hop::ip_address destination = hop::ip_address::from_octets(192, 0, 2, 1);

// The destination `hops` TTLs away; every router answers at once.
class instant_route final : public hop::icmp_prober {
public:
    explicit instant_route(int hops) : hops_(hops) {}
    hop::probe_reply send_echo(const hop::ip_address&, int ttl, int, int, std::uint32_t) override {
        if (ttl >= hops_) return {hop::reply_kind::echo_reply, destination, 0, 0, 500};
        return {hop::reply_kind::time_exceeded, hop::ip_address::from_octets(10, 0, 0, static_cast<std::uint8_t>(ttl)),
                0, 0, 100};
    }
    int probes_at_once() const override { return 16; }

private:
    int hops_;
};

void watch_rounds(benchmark::State& state) {
    const int hops = static_cast<int>(state.range(0));
    constexpr int rounds = 20;
    hop::watch_options options;
    options.rounds = rounds;
    // Rounds back to back (an interval the command line would refuse, which the driver takes
    // as given): the time from one round's end to the next one's is the round.
    options.interval = std::chrono::milliseconds(0);
    double round_seconds = 0;
    for (auto _ : state) {
        hop::watch_driver driver(
            [hops](std::string&) -> std::unique_ptr<hop::icmp_prober> { return std::make_unique<instant_route>(hops); },
            nullptr, destination, options);
        hop::stop_signal stop;
        std::chrono::steady_clock::time_point first_end, last_end;
        driver.run(stop, [&](const hop::watch_round& round) {
            last_end = std::chrono::steady_clock::now();
            if (round.number == 1) first_end = last_end; // the first round probes up to max_ttl
        });
        benchmark::DoNotOptimize(driver.hops().data());
        const double spent = std::chrono::duration<double>(last_end - first_end).count();
        state.SetIterationTime(spent);
        round_seconds += spent / (rounds - 1);
    }
    const double per_round = round_seconds / static_cast<double>(state.iterations());
    const double goal = std::chrono::duration<double>(hop::min_watch_interval).count() / 10;
    state.counters["round_us"] = per_round * 1e6;
    state.counters["goal_ratio"] = per_round / goal;
}

} // namespace

BENCHMARK(watch_rounds)->Arg(6)->Arg(29)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
