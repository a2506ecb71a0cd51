#pragma once
// `hopscope --compare A.trc [B.trc]`: two traces compared hop by hop, printed as the hops that
// differ and one summary line ("3 hops changed after hop 5; +12 ms at the destination"). No
// Qt, no location: the comparison is of addresses and round trips.

#include <string>

#include "app/command_line.h"
#include "export/export_rows.h"

namespace hop {

// The printed comparison of `before` with `after`: a header naming each trace, a line per
// TTL that differs (the TTL, then each side's name, address and round trip; "*" for a probe
// that timed out, "-" for a TTL that trace did not reach), then the summary line.
std::string compare_report(const export_trace& before, const export_trace& after);

// Prints the comparison on standard output. Returns 0 when it was printed, 1 when a file
// could not be read or the files do not hold two traces (the reason on standard error).
int run_headless_compare(const compare_options& options);

} // namespace hop
