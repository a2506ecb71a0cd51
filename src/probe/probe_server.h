#pragma once
// The helper's work once its privileges are gone: probe requests read from one descriptor,
// answers written to another, many probes in flight on one raw ICMP socket.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace hop {

struct datagram_buffer;

// What the server sends probes with and reads replies from: the raw ICMP socket, or a
// stand-in for it in the tests and the fuzz target, so that no packet leaves.
class probe_network {
public:
    virtual ~probe_network() = default;
    // Polled for replies: readable when a datagram waits for receive().
    virtual int fd() const = 0;
    // Sends the ICMP message `packet` to `destination` (network byte order) with the given
    // TTL and TOS; 0, or the errno that kept it from leaving.
    virtual int send(const std::uint8_t* packet, std::size_t size, std::uint32_t destination, int ttl, int tos) = 0;
    // One datagram, with its IPv4 header, into `buffer` without waiting, as recvmsg gives it:
    // its size, or -1 with errno set (EAGAIN when none waits).
    virtual ssize_t receive(datagram_buffer& buffer) = 0;
};

// Serves requests from `in` over `network`, writing every answer and refusal to `out`,
// until `in` reaches its end or `out` cannot be written. Requests in flight when `in` ends
// get no answer: whoever sent them is gone or has stopped listening. Returns the exit
// status: 0 at the end of `in`, 1 when `out` failed or `in` could not be read.
int serve_probes(int in, int out, probe_network& network);

// The same on the raw ICMP socket `raw`.
int serve_probes(int in, int out, int raw);

} // namespace hop
