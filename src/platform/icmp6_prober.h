#pragma once
// Sends one ICMPv6 echo request with a given hop limit and waits for the answer that it
// caused: the IPv6 side of icmp_prober.h, kept apart so that the IPv4 interface, its reply
// and the probe helper's protocol stay as they are.

#include <cstdint>
#include <cstring>
#include <string>

#include "base/ip_address.h"
#include "platform/icmp_prober.h"

namespace hop {

// One IPv6 probe's outcome as plain data.
struct probe6_reply {
    reply_kind kind = reply_kind::timeout;
    ip_address address;         // the host that answered (IPv6); unspecified without an answer
    std::uint8_t icmp_type = 0; // the ICMPv6 type of the answer: 129 echo reply, 3 time exceeded,
                                // 1 unreachable, 2 packet too big; 0 without one
    std::uint8_t icmp_code = 0; // its code (unreachable: 0 no route, 1 prohibited, 3 address, 4 port, ...)
    std::uint32_t mtu = 0;      // a packet too big's MTU of the next link
    std::int32_t error = 0;     // errno of a send error, 0 otherwise
    std::int64_t rtt_us = 0;    // from sending to the answer, in microseconds; 0 without an answer

    bool answered() const {
        return kind == reply_kind::echo_reply || kind == reply_kind::time_exceeded || kind == reply_kind::unreachable;
    }
};

class icmp6_prober {
public:
    virtual ~icmp6_prober() = default;
    // One echo request to the IPv6 `destination` with the given hop limit (1 to 255) and
    // traffic class (0 to 255). `scope_id` is the interface index a link-local destination
    // is reached through (0 for other addresses). An echo reply, a time exceeded, a
    // destination unreachable or a packet too big that quotes this probe is an answer (a
    // packet too big as reply_kind::unreachable with icmp_type 2 and the MTU); anything else
    // is ignored until the timeout ends. A probe that no answer followed (neighbour
    // discovery may swallow the first one on a fresh link) is a timeout. A stop requested on
    // the calling thread (stop_scope.h) ends the wait early with a timeout.
    virtual probe6_reply send_echo6(const ip_address& destination, std::uint32_t scope_id, int hop_limit,
                                    int traffic_class, int timeout_ms) = 0;
    virtual int probes_at_once() const { return 1; }
    virtual std::string send_error_text(int error) const {
        char buffer[256];
        return strerror_r(error, buffer, sizeof buffer);
    }
};

} // namespace hop
