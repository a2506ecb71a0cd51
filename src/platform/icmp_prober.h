#pragma once
// Sends one ICMP echo request with a given TTL and waits for the answer that it caused.

#include <cstdint>
#include <memory>
#include <string>

namespace hop {

struct probe_reply {
    bool answered = false;       // false: nothing matched within the timeout, or the send failed
    std::uint32_t address = 0;   // IPv4 address of the host that answered, network byte order
    int round_trip_ms = 0;
};

class icmp_prober {
public:
    virtual ~icmp_prober() = default;
    // One echo request to `destination` (network byte order) with the given TTL and TOS.
    // An echo reply, a time-exceeded or a destination-unreachable that quotes this probe
    // is an answer; anything else is ignored until the timeout ends.
    virtual probe_reply send_echo(std::uint32_t destination, int ttl, int tos, int timeout_ms) = 0;
};

// Opens the platform's ICMP socket. On failure returns null and sets `error` to a text for
// the user, e.g. "Can't open ICMP socket: Operation not permitted".
std::unique_ptr<icmp_prober> open_icmp_prober(std::string& error);

} // namespace hop
