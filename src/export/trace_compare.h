#pragma once
// Two traces compared probe by probe: which TTLs answered from another address (or answered
// in one and not the other), and one summary line, such as "3 hops changed after hop 5; +12 ms
// at the destination". Pure: the desktop marks and draws the changed hops from the result.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "export/export_rows.h"

namespace hop {

struct trace_comparison {
    // The TTLs whose probe differs, in order: another address, or an answer against none.
    std::vector<int> changed_ttls;
    // The round trip at the second trace's destination minus the first's, in microseconds;
    // none when either last hop has no time.
    std::optional<std::int64_t> destination_change_us;
    std::string summary;
};

// Compares `after` with `before`. A TTL that only one of them probed counts as changed. The
// summary names how many hops changed and the last hop before the first change that both
// reached alike ("after hop 5"; "from hop 1" when the first hop changed; "No hops changed"),
// then the change of the destination's round trip in whole milliseconds, rounded, with its
// sign ("+12 ms", "-3 ms", "+0 ms"), left out when a time is missing.
trace_comparison compare_traces(const export_trace& before, const export_trace& after);

} // namespace hop
