#pragma once
// The route changes a watch notes: a TTL that answered from one address in a round and from
// another in a later round. A TTL that stays silent in between keeps the address it answered
// from last, so a lost probe is no change, and neither is the first answer a TTL gives.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/ip_address.h"
#include "watch/watch_driver.h"

namespace hop {

struct route_change {
    int round = 0; // the round that saw the new address
    int ttl = 0;
    ip_address from;
    ip_address to;
    std::chrono::system_clock::time_point at; // when that round ended
};

class route_change_log {
public:
    // The changes `round` shows against the rounds before it, in TTL order; they are also
    // kept in all().
    std::vector<route_change> note(const watch_round& round, std::chrono::system_clock::time_point at);
    const std::vector<route_change>& all() const { return all_; }

private:
    std::vector<std::optional<ip_address>> last_; // by TTL - 1: the address it answered from last
    std::vector<route_change> all_;
};

// "round 7 (2027-01-01T08:30:12.345Z): hop 3 changed from 198.51.100.6 to 198.51.100.18",
// without a newline; the time in UTC as the trace's JSON writes it.
std::string route_change_line(const route_change& change);

// {"kind":"route_change","round":N,"time":"...Z","ttl":T,"from":A,"to":B}, one line without its
// newline.
std::string route_change_json(const route_change& change);

} // namespace hop
