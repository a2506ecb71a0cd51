#pragma once
// The fast trace: probes for many TTLs are in flight at once, and the rows still reach the
// store in TTL order, the same rows as the one-probe-at-a-time trace gives.
//
// Each TTL's probe runs on a thread of its own (at most fast_window of them probing at once),
// all through the engine's prober when it takes that many probes at once (the socket prober
// and the probe helper's do), else with further probers opened as needed. Once every lower
// TTL has its reply, an answered hop's reverse name and position are looked up by a small
// pool of look-up threads shared by the trace, so slow name and LOC look-ups never hold up a
// probe. The engine's worker schedules the probes, cuts waits short and adds the rows in
// order.
//
// How long a probe waits: at most the probe timeout, and once some higher TTL has answered,
// at most cut_wait_multiple times the round trip of the nearest higher TTL that answered,
// counted from the probe's start. That round trip is the prober's figure (kernel stamps);
// what that answer took beyond it to reach the trace (a prober behind a pipe, threads waiting
// for the processor) is added once, since it delays every probe's answer alike. A router
// that answers at all answers about as fast as the routers beyond it (its answer travels a
// shorter way); one that has not answered in ten of their round trips is taken as silent.
// The wait is never cut below cut_wait_floor: on a network of sub-millisecond round trips,
// ten of them are less than the machine's own scheduling jitter (a thread or the probe
// helper running late), which would cut live hops.
//
// Each probe thread installs a stop_signal of its own around its wait (the innermost
// stop_scope counts), which the scheduler sets to cut the wait short or when the trace is
// stopped; its wake-up descriptor ends the prober's wait at once. A cut-short probe becomes
// a timeout row.

#include <algorithm>
#include <chrono>

namespace hop {

// Probes in flight at once.
inline constexpr int fast_window = 16;
// A probe without an answer waits at most this many round trips of the nearest higher TTL
// that has answered.
inline constexpr int cut_wait_multiple = 10;
// The least time a cut leaves a probe, however short the later round trips.
inline constexpr std::chrono::milliseconds cut_wait_floor{5};

// How long a probe may wait, counted from its start, once the nearest higher TTL has
// answered: `rtt` is that answer's round trip as the prober measured it, `seen` the time from
// that higher probe's start until its answer reached the trace. What the answer took beyond
// its round trip delays every probe's answer alike, so it is added once, not multiplied.
constexpr std::chrono::steady_clock::duration cut_wait(std::chrono::steady_clock::duration rtt,
                                                       std::chrono::steady_clock::duration seen) {
    using duration = std::chrono::steady_clock::duration;
    const duration late = std::max(seen - rtt, duration::zero());
    return std::max<duration>(cut_wait_floor, cut_wait_multiple * rtt + late);
}

// How often the scheduler looks at the engine's stop flag (a signal handler sets it and
// cannot notify); waits to cut and answers wake it when they are due.
inline constexpr std::chrono::milliseconds fast_poll_slice{10};
// Threads that look up the reverse names and positions of a fast trace's hops.
inline constexpr int lookup_threads = 4;

} // namespace hop
