#pragma once
// What a watch prints: a JSON object per round, a JSON summary at the end, and the report
// table. Pure functions of the driver's results.
//
// Round trips are in milliseconds with microseconds, the loss in percent with three decimals;
// a value of a hop that never answered is null (JSON) or "-" (table).
//
// The report table has one row per TTL with these columns:
//   TTL    the hop's TTL
//   Host   the reverse name and address that answered there ("NAME (ADDRESS)", or the address
//          alone without a name; "(no answer)" when nothing answered). When several addresses
//          answered at that TTL (the route changed) each has a line of its own, the most
//          frequent first, with the number of its answers in brackets
//   Loss%  the probes sent that got no answer, in percent
//   Sent   probes sent
//   Recv   answers received
//   Last   the last answer's round trip, ms
//   Avg    the mean round trip, ms
//   Best   the shortest round trip, ms
//   Worst  the longest round trip, ms
//   StDev  the population standard deviation of the round trips, ms

#include <optional>
#include <string>
#include <vector>

#include "watch/hop_stats.h"
#include "watch/watch_driver.h"

namespace hop {

// {"kind":"round","round":N,"hops":[{"ttl":T,"address":A,"name":N,"rtt_ms":R}, ...]}, one
// line without its newline; address, name and rtt_ms are null for a probe without an answer.
// The names come from `hops`, the driver's statistics.
std::string round_json(const watch_round& round, const std::vector<hop_stats>& hops);

// {"kind":"summary","rounds":N,"hops":[{"ttl":T,"addresses":[{"address":A,"name":N,"count":C}],
// "sent":S,"received":R,"loss_pct":L,"last_ms":..,"avg_ms":..,"best_ms":..,"worst_ms":..,
// "stdev_ms":..}, ...]}, one line without its newline.
std::string summary_json(int rounds, const std::vector<hop_stats>& hops);

// The report table, a header line and the rows, each line ending in a newline.
std::string report_table(const std::vector<hop_stats>& hops);

// The statistics as CSV (RFC 4180, lines ending in CRLF) with the header line
//   ttl,address,name,count,sent,received,loss_pct,last_ms,avg_ms,best_ms,worst_ms,stdev_ms
// and a line for each address that answered at a TTL, the most frequent first, each with the
// hop's figures; a TTL where nothing answered has one line with address, name and the round
// trips empty and count 0. Numbers as in the JSON (ms to the microsecond, loss to three
// decimals, "." for the decimal point); a field holding a comma, a quote or a line break is
// quoted.
std::string statistics_csv(const std::vector<hop_stats>& hops);

// What the Host column of the report shows for `hop`, its lines joined by ", ": "NAME
// (ADDRESS)" or "ADDRESS" with " [COUNT]" behind each when several answered, or "(no answer)".
std::string hop_host_text(const hop_stats& hop);

// A figure as the report shows it: one decimal, or "-" for none.
std::string figure_text(std::optional<double> value);

} // namespace hop
