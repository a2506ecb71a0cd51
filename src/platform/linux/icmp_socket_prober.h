#pragma once
// The ICMP prober over Linux sockets. An ICMP datagram socket needs no privilege where
// net.ipv4.ping_group_range holds the caller's group; a raw socket needs root or CAP_NET_RAW.
//
// Many threads may probe through one socket at once (probe_waiters.h): each probe has a
// sequence number of its own, and whichever thread reads the socket hands every answer to
// the thread whose probe it answers, waking it through that thread's eventfd. So a fast trace needs one
// socket, not one a probe (a raw socket gets a copy of every ICMP message the host receives,
// and sixteen of them would each wake for each answer).

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/icmp_prober.h"
#include "platform/linux/icmp_packet.h"
#include "platform/linux/probe_waiters.h"

namespace hop {

enum class icmp_socket_kind { datagram, raw };

class icmp_socket_prober final : public icmp_prober {
public:
    // Opens a socket of kind `only`, or when none is given a datagram socket and, failing
    // that, a raw one. On failure returns null and sets `error` to
    // "Can't open ICMP socket: <reason>", the reason being that of the last socket tried.
    static std::unique_ptr<icmp_socket_prober> open(std::optional<icmp_socket_kind> only, std::string& error);
    ~icmp_socket_prober() override;
    icmp_socket_prober(const icmp_socket_prober&) = delete;
    icmp_socket_prober& operator=(const icmp_socket_prober&) = delete;

    // An IPv6 destination is a send error (EAFNOSUPPORT); a TTL outside 1 to 255, a TOS
    // outside 0 to 255 or a negative timeout one of EINVAL; neither sends anything. A send
    // that the system refuses (no route, a firewall) is a send error with its errno.
    probe_reply send_echo(const ip_address& destination, int ttl, int tos, int timeout_ms,
                          std::uint32_t scope_id = 0) override;
    int probes_at_once() const override { return 64; }

    icmp_socket_kind kind() const { return kind_; }
    // The identifier our requests carry on the wire (for a datagram socket, the one the
    // kernel puts in) and the sequence number the next request will carry.
    std::uint16_t identifier() const { return identifier_; }
    std::uint16_t next_sequence() const;

private:
    using waiters = probe_waiters<probe_key, icmp_answer>;
    icmp_socket_prober(int fd, icmp_socket_kind kind, std::uint16_t identifier, std::uint16_t first_sequence);
    // Reads everything queued on the socket without waiting and hands each answer to the
    // waiter whose probe it answers; everything else is dropped. One thread at a time.
    void read_queued();
    void read_error_queue();
    void read_data();
    // Sends the request for `key` with the given TTL and TOS; 0 or the errno of the failure.
    // `sent_ns` is when it went out (wall_ns).
    int send_request(const probe_key& key, int ttl, int tos, std::int64_t& sent_ns);

    int fd_;
    icmp_socket_kind kind_;
    std::uint16_t identifier_;

    waiters waiters_;
    std::mutex read_mutex_; // one reader of the socket at a time
    std::mutex send_mutex_; // a probe's TTL, TOS and send go together
};

} // namespace hop
