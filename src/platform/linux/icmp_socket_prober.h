#pragma once
// The ICMP prober over Linux sockets. An ICMP datagram socket needs no privilege where
// net.ipv4.ping_group_range holds the caller's group; a raw socket needs root or CAP_NET_RAW.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/icmp_prober.h"
#include "platform/linux/icmp_packet.h"

namespace hop {

enum class icmp_socket_kind { datagram, raw };

class icmp_socket_prober final : public icmp_prober {
public:
    // Opens a socket of kind `only`, or when none is given a datagram socket and, failing
    // that, a raw one. On failure returns null and sets `error` to
    // "Can't open ICMP socket: <reason>", the reason being that of the last socket tried.
    static std::unique_ptr<icmp_socket_prober> open(std::optional<icmp_socket_kind> only,
                                                    std::string& error);
    ~icmp_socket_prober() override;
    icmp_socket_prober(const icmp_socket_prober&) = delete;
    icmp_socket_prober& operator=(const icmp_socket_prober&) = delete;

    // A TTL outside 1 to 255, a TOS outside 0 to 255 or a negative timeout is a send error
    // (EINVAL) without sending anything. A send that the system refuses (no route, a
    // firewall) is a send error with its errno.
    probe_reply send_echo(std::uint32_t destination, int ttl, int tos, int timeout_ms) override;

    icmp_socket_kind kind() const { return kind_; }
    // The identifier our requests carry on the wire (for a datagram socket, the one the
    // kernel puts in) and the sequence number the next request will carry.
    std::uint16_t identifier() const { return identifier_; }
    std::uint16_t next_sequence() const;

private:
    struct received {
        icmp_answer answer;
        std::int64_t at_ns; // when it arrived: the kernel's stamp, CLOCK_REALTIME in ns
    };
    icmp_socket_prober(int fd, icmp_socket_kind kind, std::uint16_t identifier,
                       std::uint16_t first_sequence);
    // Reads everything queued on the socket without waiting and returns the first answer
    // to `key`, if any; everything else is dropped.
    std::optional<received> read_queued(const std::optional<probe_key>& key);
    std::optional<received> read_error_queue(const std::optional<probe_key>& key);
    std::optional<received> read_data(const std::optional<probe_key>& key);
    // Sends the request for `key`; 0 or the errno of the failure.
    int send_request(const probe_key& key);

    int fd_;
    icmp_socket_kind kind_;
    std::uint16_t identifier_;
    std::uint16_t sequence_;
    mutable std::mutex mutex_; // one probe at a time
};

} // namespace hop
