#pragma once
// Watching a route: rounds of probes over the whole route, one round per interval, until a
// stop or the rounds asked for, with each TTL's statistics kept across the rounds.
//
// A round probes TTLs 1 up to the destination's TTL at once, as the fast trace does: up to
// fast_window probes in flight, sharing a prober as far as it takes probes at once and opening
// more otherwise. Waits are cut short as in the fast trace (fast_trace.h): once a higher TTL
// has answered, a probe waits at most cut_wait of that answer's round trip and then counts as
// lost, so a silent or lossy hop does not hold the round for the whole probe timeout; probes
// beyond the destination's answer are given up.
//
// The destination's TTL is learned in the first round (which probes up to max_ttl; the lowest
// TTL the destination answered, or that said unreachable, is the route's length) and learned
// again when the route changes: a destination that answers at a lower TTL shortens the route
// at once (the statistics of the TTLs beyond it are dropped), and a router answering at the
// destination's TTL means the route grew, so the next round probes up to max_ttl again. While
// the destination has not answered, every round probes up to max_ttl.
//
// At most one round is in flight. Rounds start interval apart by the steady clock; a round
// that takes longer than the interval is followed by the next one as soon as it ends, and the
// schedule goes on from there (no burst of rounds to catch up).
//
// A stop (the stop_signal given to run) ends the probes' waits and the wait between rounds;
// run returns within a few fast_poll_slice (well under 200 ms). A round cut short by the stop
// is dropped whole, so a stop never counts as a loss.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/icmp_prober.h"
#include "platform/name_service.h"
#include "platform/stop_scope.h"
#include "tracing/trace_engine.h"
#include "watch/hop_stats.h"

namespace hop {

// The shortest interval between the starts of two rounds.
inline constexpr std::chrono::milliseconds min_watch_interval{50};
inline constexpr std::chrono::milliseconds default_watch_interval{1000};
inline constexpr int default_watch_probe_timeout_ms = 1000;

struct watch_options {
    int rounds = 0; // 0: until stopped
    std::chrono::milliseconds interval = default_watch_interval;
    int probe_timeout_ms = default_watch_probe_timeout_ms;
    int max_ttl = max_probes; // the highest TTL probed while the route's length is unknown
};

// Why options cannot be used, in the program's own words; empty when they can. The driver
// itself takes its options as given (a benchmark runs rounds back to back with interval 0).
std::string watch_options_error(const watch_options& options);

// One TTL of one round.
struct round_hop {
    int ttl = 0;
    probe_reply reply;
};

// One finished round: its number (1, 2, ...) and its replies for TTLs 1 up to the route's
// length as this round found it.
struct watch_round {
    int number = 0;
    std::vector<round_hop> hops;
};

enum class watch_outcome {
    completed,   // the rounds asked for have run
    stopped,     // a stop ended the watch
    no_icmp,     // no prober could be opened; no round ran
    send_failed, // the system refused a probe; the round it was in is dropped
};

class watch_driver {
public:
    // `names` may be null: then no reverse names are looked up.
    watch_driver(prober_opener open_prober, name_service* names, const ip_address& destination, watch_options options);
    ~watch_driver();
    watch_driver(const watch_driver&) = delete;
    watch_driver& operator=(const watch_driver&) = delete;

    // Runs the rounds on the calling thread; `on_round` is called after each finished round,
    // once its statistics and the names of its new addresses are in. A new address's reverse
    // name is looked up once, between rounds.
    watch_outcome run(const stop_signal& stop, const std::function<void(const watch_round&)>& on_round);

    // The statistics of TTLs 1, 2, ... (index ttl - 1) up to the route's length. Read them in
    // on_round or once run has returned: run changes them on the calling thread only.
    const std::vector<hop_stats>& hops() const { return hops_; }
    int rounds() const { return rounds_; }
    // The destination's TTL; 0 while it has not answered (or the route grew past it).
    int route_length() const { return route_length_; }
    // Why the watch failed (no_icmp, send_failed), as the user is told.
    const std::string& error() const { return error_; }

private:
    class prober_pool;
    class lane_pool;
    std::vector<probe_reply> probe_round(int limit, const stop_signal& stop);
    void take_round(const std::vector<probe_reply>& replies, watch_round& round);
    void look_up_names(const stop_signal& stop);

    prober_opener open_;
    name_service* names_;
    ip_address destination_;
    watch_options options_;
    std::unique_ptr<prober_pool> pool_;
    std::unique_ptr<lane_pool> lanes_;
    std::vector<hop_stats> hops_;
    std::set<ip_address> named_; // addresses whose names have been asked for
    int rounds_ = 0;
    int route_length_ = 0;
    std::string error_;
};

} // namespace hop
