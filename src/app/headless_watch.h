#pragma once
// `hopscope --watch HOST [--count N] [--interval S]`: rounds of probes over the route to HOST
// through the round driver, printing a line or a JSON object a round and the report table or
// the summary at the end.

#include <string>

#include "app/command_line.h"
#include "tracing/trace_engine.h"
#include "watch/watch_driver.h"

namespace hop {

// One line of the default output after a round: its number, the hops it probed and how many
// of them did not answer, and the last hop's round trip when it answered, e.g.
// "round 3: 6 hops, 1 without answer, 203.0.113.2 in 0.412 ms".
std::string round_line(const watch_round& round);

// Watches the route to `request.trace.host` through `open_prober` (the program's prober, as
// the trace opens it) until the rounds asked for have run or SIGINT or SIGTERM stops it, and
// prints as `request.format` says. Returns the exit status: 0 after the rounds asked for, 128
// + the signal's number after a signal (130 for Ctrl-C; the table or summary is printed
// first), 1 when the destination did not resolve or no probe could be sent (standard error
// says why), 2 when the host holds no name.
int watch_and_print(const watch_request& request, const prober_opener& open_prober);

// The watch mode through the system's ICMP echo service.
int run_headless_watch(const watch_request& request);

} // namespace hop
