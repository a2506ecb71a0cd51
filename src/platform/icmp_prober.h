#pragma once
// Sends one ICMP or ICMPv6 echo request with a given TTL (hop limit) and waits for the answer
// that it caused.

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "base/ip_address.h"

namespace hop {

// What became of one probe.
enum class reply_kind : std::uint8_t {
    echo_reply,    // the destination answered (a UDP probe's answer is a port unreachable; a
                   // TCP probe's is the destination's SYN-ACK or RST, code 0 or 1)
    time_exceeded, // a router on the way discarded the probe when its TTL ran out
    unreachable,   // a router or the destination said the probe cannot be delivered (code)
    timeout,       // nothing answered within the timeout, or the wait was stopped
    send_error,    // the probe never left: the system refused to send it (error)
};

// What a router said about itself in the extensions of its time exceeded or unreachable, as
// plain data: the MPLS label stack the probe arrived with, and one interface (the one the
// probe came in by, else the first the router named).
struct reply_extensions {
    struct label {
        std::uint32_t value = 0; // 20 bits
        std::uint8_t exp = 0;    // 3 bits: the traffic class
        bool bottom = false;     // S: the bottom of the stack
        std::uint8_t ttl = 0;
    };
    static constexpr std::size_t max_labels = 8; // deeper stacks keep their top entries
    static constexpr std::size_t max_name = 63;  // a name object holds at most 63 bytes
    std::uint8_t label_count = 0;
    std::array<label, max_labels> labels{};
    bool has_interface = false;
    bool has_index = false, has_mtu = false;
    std::uint32_t index = 0, mtu = 0;
    ip_address address; // unspecified when the router named none
    std::uint8_t name_size = 0;
    std::array<char, max_name> name{};

    bool empty() const { return label_count == 0 && !has_interface; }
    std::string name_text() const { return std::string(name.data(), name_size); }
};

// One probe's outcome as plain data (no pointers, no owned memory), so it can be copied
// whole across a thread or a pipe.
struct probe_reply {
    reply_kind kind = reply_kind::timeout;
    ip_address address; // the host that answered, of the probe's family; 0.0.0.0 without an answer
    // The code of an unreachable: ICMP 0 net, 1 host, 3 port, 13 prohibited, ...; ICMPv6 0 no
    // route, 1 prohibited, 3 address, 4 port, ...
    std::uint8_t icmp_code = 0;
    std::int32_t error = 0;  // errno of a send error, 0 otherwise
    std::int64_t rtt_us = 0; // from sending to the answer, in microseconds; 0 without an answer
    // What a time exceeded or unreachable carried in its extensions; empty without them.
    reply_extensions extensions{};

    // Whether some host answered: an echo reply, a time exceeded or an unreachable.
    bool answered() const {
        return kind == reply_kind::echo_reply || kind == reply_kind::time_exceeded || kind == reply_kind::unreachable;
    }
};

class icmp_prober {
public:
    virtual ~icmp_prober() = default;
    // One echo request to `destination`, IPv4 or IPv6, with the given TTL (IPv6: hop limit)
    // and TOS (IPv6: traffic class). `scope_id` is the interface a link-local IPv6
    // destination is reached through, 0 for every other address. An echo reply, a
    // time-exceeded or a destination-unreachable (IPv6: also a packet too big, as an
    // unreachable) that quotes this probe is an answer; anything else is ignored until the
    // timeout ends, and a probe nothing answered (neighbour discovery may swallow the first
    // one on a fresh link) is a timeout. A family the prober cannot send is a send error
    // (EAFNOSUPPORT). A stop requested on the calling thread (stop_scope.h) ends the wait
    // early with a timeout.
    virtual probe_reply send_echo(const ip_address& destination, int ttl, int tos, int timeout_ms,
                                  std::uint32_t scope_id = 0) = 0;
    // How many send_echo calls from different threads may wait for their answers at the same
    // time. A prober that answers one probe at a time (the default) takes further calls in
    // turn; a caller that wants several probes in flight then opens a prober for each.
    virtual int probes_at_once() const { return 1; }
    // Why a probe came back as a send error with `error`, as the user is told: the system's
    // text for that errno, unless the prober has reasons of its own (the probe helper's
    // refusals).
    virtual std::string send_error_text(int error) const {
        char buffer[256];
        // The GNU strerror_r gives its text, in the buffer or a static one.
        return strerror_r(error, buffer, sizeof buffer);
    }
};

} // namespace hop
