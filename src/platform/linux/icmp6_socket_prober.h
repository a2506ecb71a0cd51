#pragma once
// The ICMPv6 prober over Linux sockets, beside the IPv4 one (icmp_socket_prober.h) and built
// the same way. An ICMPv6 datagram ("ping") socket needs no privilege where
// net.ipv4.ping_group_range holds the caller's group (the one range serves both families);
// its time exceeded and unreachable messages arrive on the socket's error queue
// (IPV6_RECVERR), not as data. A raw ICMPv6 socket needs root or CAP_NET_RAW; it receives
// every ICMPv6 message, so a filter keeps the four kinds that can answer a probe.
//
// Many threads may probe through one socket at once: each probe has a sequence number of
// its own, and whichever thread reads the socket hands every answer to the thread whose
// probe it answers.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/icmp6_prober.h"
#include "platform/linux/icmp6_packet.h"
#include "platform/linux/icmp_socket_prober.h"

namespace hop {

class icmp6_socket_prober final : public icmp6_prober {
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
                            int timeout_ms) override;
    int probes_at_once() const override { return 64; }

    icmp_socket_kind kind() const { return kind_; }
    // The identifier our requests carry on the wire (for a datagram socket, the one the
    // kernel puts in) and the sequence number the next request will carry.
    std::uint16_t identifier() const { return identifier_; }
    std::uint16_t next_sequence() const;

private:
    struct received {
        icmp6_answer answer;
        std::int64_t at_ns; // the kernel's receive stamp, CLOCK_REALTIME in ns
    };
    struct waiter {
        probe6_key key;
        int wake_fd;
        std::optional<received> got;
    };
    icmp6_socket_prober(int fd, icmp_socket_kind kind, std::uint16_t identifier, std::uint16_t first_sequence);
    void read_queued();
    void read_error_queue();
    void read_data();
    template <typename Parse>
    void hand_over(const Parse& parse, std::int64_t at_ns);
    int send_request(const probe6_key& key, std::uint32_t scope_id, int hop_limit, int traffic_class,
                     std::int64_t& sent_ns);

    int fd_;
    icmp_socket_kind kind_;
    std::uint16_t identifier_;

    mutable std::mutex waiters_mutex_;
    std::uint16_t sequence_;
    std::vector<waiter*> waiters_;
    std::mutex read_mutex_;
    std::mutex send_mutex_;
};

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
