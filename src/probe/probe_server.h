#pragma once
// The helper's work once its privileges are gone: probe requests read from one descriptor,
// answers written to another, a few probes in flight on a raw ICMP and a raw ICMPv6 socket
// (and, for UDP and TCP probes, a raw socket of each that sends them, the TCP one also reading
// the destination's SYN-ACK or RST), within the budget of one client.

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/ip_address.h"
#include "platform/linux/flow_packet.h"
#include "platform/linux/icmp6_packet.h"
#include "platform/linux/icmp_packet.h"
#include "probe/probe_protocol.h"

namespace hop {

struct datagram_buffer;
struct datagram6_buffer;

// What the server sends probes with and reads replies from: the raw ICMP socket, or a
// stand-in for it in the tests and the fuzz target, so that no packet leaves.
class probe_network {
public:
    virtual ~probe_network() = default;
    // Polled for replies: readable when a datagram waits for receive(); -1 for none.
    virtual int fd() const = 0;
    // Sends the ICMP message `packet` to `destination` (network byte order) with the given
    // TTL and TOS; 0, or the errno that kept it from leaving.
    virtual int send(const std::uint8_t* packet, std::size_t size, std::uint32_t destination, int ttl, int tos) = 0;
    // One datagram, with its IPv4 header, into `buffer` without waiting, as recvmsg gives it:
    // its size, or -1 with errno set (EAGAIN when none waits).
    virtual ssize_t receive(datagram_buffer& buffer) = 0;
    // The broadcast addresses of the machine's interfaces (network byte order).
    virtual std::vector<std::uint32_t> broadcast_addresses() = 0;

    // The same for ICMPv6, where there is a socket for it (the defaults: none, so every IPv6
    // probe is a send error EAFNOSUPPORT). An ICMPv6 datagram comes without its IPv6 header,
    // its sender in the buffer's `from`.
    virtual int fd6() const { return -1; }
    virtual int send6(const std::uint8_t* /*packet*/, std::size_t /*size*/, const ip_address& /*destination*/,
                      std::uint32_t /*scope_id*/, int /*hop_limit*/, int /*traffic_class*/) {
        return EAFNOSUPPORT;
    }
    virtual ssize_t receive6(datagram6_buffer& /*buffer*/) {
        errno = EAGAIN;
        return -1;
    }

    // UDP and TCP probes, IPv4 only (a network without them refuses to send any). Sends the
    // segment `segment` (its header built by the helper) of IP protocol `protocol` (17 or 6) to
    // `destination` with the given TTL and TOS; 0, or the errno that kept it from leaving.
    virtual int send_segment(std::uint8_t protocol, const std::uint8_t* segment, std::size_t size,
                             std::uint32_t destination, int ttl, int tos) {
        (void)protocol, (void)segment, (void)size, (void)destination, (void)ttl, (void)tos;
        return EPROTONOSUPPORT;
    }
    // The address our probes to `destination` leave from, as its route picks it: 0 and the
    // address, or the errno of no route.
    virtual int source_for(std::uint32_t destination, std::uint32_t& source) {
        (void)destination, (void)source;
        return ENETUNREACH;
    }
    // The local port flow `flow` of `method` probes from, held for as long as the network lasts
    // so that no other socket of the host takes it: 0 and the port, or the errno.
    virtual int flow_port(probe_method method, int flow, std::uint16_t& port) {
        (void)method, (void)flow, (void)port;
        return EPROTONOSUPPORT;
    }
    // Polled for the destinations' TCP answers: readable when a segment waits for
    // receive_tcp(); -1 for none.
    virtual int tcp_fd() const { return -1; }
    // One TCP segment with its IPv4 header, as receive() gives a datagram.
    virtual ssize_t receive_tcp(datagram_buffer& buffer) {
        (void)buffer;
        errno = EAGAIN;
        return -1;
    }
};

// How many probes one client may send: at most `burst` at once after a quiet spell, then
// one every 1/`per_second` s (a token bucket on the steady clock, in whole nanoseconds).
class probe_budget {
public:
    probe_budget(int per_second, int burst, std::int64_t now_ns);
    // Whether a probe may go at `now_ns`; it is counted when it may.
    bool take(std::int64_t now_ns);

private:
    std::int64_t cost_ns_;     // the time that earns one probe
    std::int64_t capacity_ns_; // a full bucket: `burst` probes
    std::int64_t credit_ns_;
    std::int64_t last_ns_;
};

// The two clocks of a moment: the steady one for deadlines and the budget, the wall clock
// that the kernel stamps received datagrams with, for round trips.
struct probe_clock {
    std::int64_t steady_ns = 0;
    std::int64_t wall_ns = 0;
};

// The server without descriptors or clocks of its own: the loop of serve_probes hands it the
// bytes read from the client, the datagrams received and the time, and writes out what it
// has to say. Each request is checked (probe_protocol.h) against the destinations refused,
// the in-flight limit and the budget before it is sent.
class probe_session {
public:
    probe_session(probe_network& network, std::uint16_t identifier, std::uint16_t sequence, std::int64_t now_ns);

    // Bytes from the client: each whole line is handled at `now`; a part line waits for the
    // rest. Only the first max_line_length bytes of a line are kept, enough for the parser to
    // refuse it as too long, naming its ID.
    void take_requests(std::string_view bytes, const probe_clock& now);
    // A datagram from the network, received at `received_wall_ns`: the answer of the probe
    // in flight that it answers, if any.
    void take_datagram(const std::uint8_t* data, std::size_t size, std::int64_t received_wall_ns);
    // An ICMPv6 message from `sender`, likewise.
    void take_datagram6(const std::uint8_t* data, std::size_t size, const ip_address& sender,
                        std::int64_t received_wall_ns);
    // A TCP segment from the network: the destination's answer to the TCP probe in flight
    // that it acknowledges, if any.
    void take_tcp_segment(const std::uint8_t* data, std::size_t size, std::int64_t received_wall_ns);
    // Answers every probe whose deadline has come with a timeout.
    void expire(std::int64_t now_ns);

    // Milliseconds until the nearest deadline, rounded up; -1 with nothing in flight.
    int wait_ms(std::int64_t now_ns) const;
    std::size_t in_flight() const { return pending_.size(); }
    // The answers and refusals not yet written; the loop empties it once written.
    std::string& output() { return output_; }

private:
    struct probe_in_flight {
        std::uint32_t id;
        probe_key key;                // an IPv4 ICMP probe's
        probe6_key key6;              // an IPv6 probe's (its destination is IPv6)
        std::optional<flow_key> flow; // a UDP or TCP probe's (IPv4)
        std::int64_t sent_wall_ns;
        std::int64_t deadline_ns; // steady clock
    };

    void handle(std::string_view line, const probe_clock& now);
    bool interface_broadcast(std::uint32_t destination, std::int64_t now_ns);
    void answer(std::uint32_t id, const probe_reply& reply);
    // Sends the UDP or TCP probe of `request`; 0 and its key, or the errno.
    int send_flow_probe(const probe_request& request, flow_key& key);
    template <typename Parse>
    void answer_first(const Parse& parse, std::int64_t received_wall_ns);

    probe_network& network_;
    std::uint16_t identifier_;
    std::uint16_t sequence_;
    std::uint32_t tag_; // the next UDP or TCP probe's tag
    probe_budget budget_;
    std::vector<probe_in_flight> pending_;
    std::vector<std::uint32_t> broadcasts_;        // the interfaces' broadcast addresses, as last asked
    std::optional<std::int64_t> broadcasts_at_ns_; // when they were asked (steady)
    std::string line_;
    std::string output_;
};

// Serves requests from `in` over `network`, writing every answer and refusal to `out`,
// until `in` reaches its end or `out` cannot be written. Requests in flight when `in` ends
// get no answer: whoever sent them is gone or has stopped listening. Returns the exit
// status: 0 at the end of `in`, 1 when `out` failed or `in` could not be read.
int serve_probes(int in, int out, probe_network& network);

// The same on the raw ICMP socket `raw` and the raw ICMPv6 socket `raw6`, with UDP probes
// sent through the raw UDP socket `raw_udp` and TCP probes through the raw TCP socket
// `raw_tcp` (-1 for none: IPv6 probes, or those probes, are then send errors).
int serve_probes(int in, int out, int raw, int raw6 = -1, int raw_udp = -1, int raw_tcp = -1);

// A raw UDP or TCP socket (close-on-exec, `protocol` 17 or 6) for sending probes, with kernel
// receive stamps; the UDP one drops whatever it would receive. -1 with errno set when it
// cannot be opened (it needs CAP_NET_RAW).
int open_raw_probe_socket(int protocol);

} // namespace hop
