#pragma once
// The ICMPv6 prober over Linux sockets, beside the IPv4 one (icmp_socket_prober.h) and built
// the same way. An ICMPv6 datagram ("ping") socket needs no privilege where
// net.ipv4.ping_group_range holds the caller's group (the one range serves both families);
// its time exceeded and unreachable messages arrive on the socket's error queue
// (IPV6_RECVERR), not as data. A raw ICMPv6 socket needs root or CAP_NET_RAW; it receives
// every ICMPv6 message, so a filter keeps the four kinds that can answer a probe.
//
// Many threads may probe through one socket at once, as for IPv4 (probe_waiters.h).

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/ip_address.h"
#include "platform/icmp_prober.h"
#include "platform/linux/icmp6_packet.h"
#include "platform/linux/icmp_socket_prober.h"
#include "platform/linux/probe_waiters.h"

namespace hop {

// One IPv6 probe's outcome with what only ICMPv6 tells: the answer's type and a packet too
// big's MTU. send_echo gives it as a probe_reply.
struct probe6_reply {
    reply_kind kind = reply_kind::timeout;
    ip_address address;         // the host that answered (IPv6); 0.0.0.0 without an answer
    std::uint8_t icmp_type = 0; // the ICMPv6 type of the answer: 129 echo reply, 3 time exceeded,
                                // 1 unreachable, 2 packet too big; 0 without one
    std::uint8_t icmp_code = 0; // its code (unreachable: 0 no route, 1 prohibited, 3 address, 4 port, ...)
    std::uint32_t mtu = 0;      // a packet too big's MTU of the next link
    std::int32_t error = 0;     // errno of a send error, 0 otherwise
    std::int64_t rtt_us = 0;    // from sending to the answer, in microseconds; 0 without an answer
};

class icmp6_socket_prober final : public icmp_prober {
public:
    // Opens a socket of kind `only`, or when none is given a datagram socket and, failing
    // that, a raw one. On failure returns null and sets `error` to
    // "Can't open ICMPv6 socket: <reason>", the reason being that of the last socket tried.
    static std::unique_ptr<icmp6_socket_prober> open(std::optional<icmp_socket_kind> only, std::string& error);
    ~icmp6_socket_prober() override;
    icmp6_socket_prober(const icmp6_socket_prober&) = delete;
    icmp6_socket_prober& operator=(const icmp6_socket_prober&) = delete;

    // A destination that is not IPv6 is a send error (EAFNOSUPPORT); a hop limit outside 1
    // to 255, a traffic class outside 0 to 255, a negative timeout or a link-local destination
    // without a scope id one of EINVAL; neither sends anything. A send that the system refuses (no route) is a send error with its
    // errno.
    probe6_reply send_echo6(const ip_address& destination, std::uint32_t scope_id, int hop_limit, int traffic_class,
                            int timeout_ms);
    // The same as a probe_reply (a packet too big is an unreachable with the ICMPv6 code 0).
    probe_reply send_echo(const ip_address& destination, int hop_limit, int traffic_class, int timeout_ms,
                          std::uint32_t scope_id = 0) override;
    int probes_at_once() const override { return 64; }

    icmp_socket_kind kind() const { return kind_; }
    // The identifier our requests carry on the wire (for a datagram socket, the one the
    // kernel puts in) and the sequence number the next request will carry.
    std::uint16_t identifier() const { return identifier_; }
    std::uint16_t next_sequence() const;

private:
    using waiters = probe_waiters<probe6_key, icmp6_answer>;
    icmp6_socket_prober(int fd, icmp_socket_kind kind, std::uint16_t identifier, std::uint16_t first_sequence);
    void read_queued();
    void read_error_queue();
    void read_data();
    int send_request(const probe6_key& key, std::uint32_t scope_id, int hop_limit, int traffic_class,
                     std::int64_t& sent_ns);

    int fd_;
    icmp_socket_kind kind_;
    std::uint16_t identifier_;

    waiters waiters_;
    std::mutex read_mutex_;
    std::mutex send_mutex_;
};

// A raw ICMPv6 socket (close-on-exec) that receives only echo replies, time exceeded,
// destination unreachable and packet too big, with kernel receive stamps; -1 with errno set
// when it cannot be opened (it needs CAP_NET_RAW). The probe helper opens its own with it.
int open_raw_icmp6_socket();

// The raw socket's filter as Linux reads it (ICMP6_FILTER): eight 32-bit words, bit
// (type % 32) of word (type / 32) for each type, and a type passes when its bit is CLEAR,
// the reverse of what the BSD macros' names suggest. `passed` are the types let through.
struct icmp6_type_filter {
    std::uint32_t words[8];
};
icmp6_type_filter filter_passing(const std::uint8_t* passed, std::size_t count);
// Whether a filter lets `type` through, as the kernel decides it.
bool filter_passes(const icmp6_type_filter& filter, std::uint8_t type);

} // namespace hop
