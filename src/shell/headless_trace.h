#pragma once
// `hopscope --trace HOST [--probe-timeout MS] [--loc-records]`: one trace through the real
// engine and store, without a window system, printing every row as it arrives.

#include <cstdio>

namespace hop {

// The options of the trace mode, for the program's --help.
const char* headless_trace_help();

// `args` are the words after "--trace". Returns the exit status: 0 when the trace ran (to
// its end or until stopped by SIGINT), 1 when it could not run (the destination did not
// resolve, no ICMP socket), 2 for a usage error.
int run_headless_trace(int argc, char** argv);

} // namespace hop
