#pragma once
// UDP and TCP probes over raw sockets of the program's own, for a program that may open them
// (root, or CAP_NET_RAW): the probes of one flow, which keep their addresses and ports for as
// long as the prober lives, told apart by their tags (flow_packet.h). The answers come on a
// raw ICMP socket (time exceeded, unreachable) and, for TCP, on the raw TCP socket the SYNs
// leave by (the destination's SYN-ACK or RST).
//
// As with icmp_socket_prober, many threads may probe through one prober at once: whichever
// thread reads the sockets hands every answer to the thread whose probe it answers. So a fast
// trace keeps one flow, not one a probe.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/icmp_prober.h"
#include "platform/linux/flow_packet.h"
#include "platform/probe_method.h"

namespace hop {

class flow_socket_prober final : public icmp_prober {
public:
    // Opens the sockets of `choice` (UDP or TCP) and holds a local port for its flow. On
    // failure returns null and sets `error` to "Can't open UDP probe socket: <reason>" (or
    // TCP).
    static std::unique_ptr<flow_socket_prober> open(const probe_method_choice& choice, std::string& error);
    ~flow_socket_prober() override;
    flow_socket_prober(const flow_socket_prober&) = delete;
    flow_socket_prober& operator=(const flow_socket_prober&) = delete;

    // As icmp_socket_prober::send_echo, with a UDP datagram or a TCP SYN of the flow. The
    // destination's answer is a port unreachable (UDP), or an echo_reply for its SYN-ACK
    // (code 0) or RST (code 1). IPv4 only: an IPv6 destination is a send error EAFNOSUPPORT.
    probe_reply send_echo(const ip_address& destination, int ttl, int tos, int timeout_ms,
                          std::uint32_t scope_id = 0) override;
    int probes_at_once() const override { return 64; }

    std::uint16_t source_port() const { return source_port_; }

private:
    struct received {
        icmp_answer answer;
        std::int64_t at_ns;
    };
    struct waiter {
        flow_key key;
        int wake_fd;
        std::optional<received> got;
    };
    flow_socket_prober(probe_method_choice choice, int icmp, int send, int events, int port_holder, std::uint16_t port);
    void read_queued();
    template <typename Parse>
    void hand_over(const Parse& parse, std::int64_t at_ns);
    // The address the route to `destination` leaves from; 0 and it, or the errno.
    int source_for(std::uint32_t destination, std::uint32_t& source);

    probe_method_choice choice_;
    int icmp_;        // raw ICMP: the errors about our probes
    int send_;        // raw UDP or TCP: the probes leave by it; TCP's also reads the answers
    int events_;      // an epoll descriptor over both, which one wait watches
    int port_holder_; // the socket bound to our local port, which holds it
    std::uint16_t source_port_;

    std::mutex waiters_mutex_;
    std::uint32_t tag_;
    std::vector<waiter*> waiters_;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> last_source_; // destination, source
    std::mutex read_mutex_;
    std::mutex send_mutex_;
};

} // namespace hop
