#pragma once
// Which traces of the list a filter's text keeps: the words of the text, each of which a trace
// must match. "probe:N" matches the trace of probe N (an import names its traces
// "probe-N>DESTINATION"), "dest:TEXT" a destination holding TEXT, "as:N" (or "asN") a hop in
// autonomous system N, "country:TEXT" a hop whose location (or, with a country look-up, the
// country its position lies in) holds TEXT; any other word a trace
// whose name holds it. Letters match in either case. Pure: the trace list window hides the
// lines it leaves out.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tracing/trace_store.h"

namespace hop {

enum class filter_field { name, probe, destination, asn, country };

struct filter_term {
    filter_field field = filter_field::name;
    std::string text; // lower case
};

// The terms of a filter's text, split at blanks; an empty text has none and keeps every trace.
std::vector<filter_term> parse_trace_filter(std::string_view text);

// The country a place on the earth lies in (latitude, longitude in degrees), or empty when
// none is known.
using country_lookup = std::function<std::string(double latitude, double longitude)>;

// For each entry of the list, in order, whether it matches every term. An entry without
// hops is matched on its name alone. `country_of`, when given, names the country of each
// located hop for the country terms.
std::vector<bool> filter_entries(const std::vector<filter_term>& terms, const std::vector<trace_entry>& entries,
                                 const country_lookup& country_of = {});

} // namespace hop
