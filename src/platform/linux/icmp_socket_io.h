#pragma once
// What the in-process prober and the probe helper share about ICMP sockets: opening a raw
// one, the buffer a datagram is received into, the clocks round trips and deadlines are
// taken on, the random numbers probes are told apart by, and waiting for a descriptor.

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstdint>

#include "base/ip_address.h"

namespace hop {

// A raw ICMP socket (close-on-exec) that receives only echo replies, time exceeded and
// destination unreachable, with kernel receive stamps; -1 with errno set when it cannot
// be opened (it needs CAP_NET_RAW).
int open_raw_icmp_socket();

// Asks for the kernel's receive stamp on every datagram (SO_TIMESTAMPNS).
void ask_for_timestamps(int fd);

// Now on the clock the kernel stamps received datagrams with (CLOCK_REALTIME), in ns.
std::int64_t wall_ns();

// The kernel's receive stamp among the control messages, or now when there is none.
std::int64_t received_at(msghdr& message);

// Now on the steady clock, in ns: for deadlines, which a clock step must not move.
std::int64_t steady_ns();

// The address this machine sends from to `destination` (of the same family; `scope_id` names
// the interface of a link-local IPv6 one), as the routing table gives it: a datagram socket
// connected there is asked its own address, and nothing is sent. 0 with `source` set, or the
// errno of the failed call.
int route_source(const ip_address& destination, std::uint32_t scope_id, ip_address& source);

// A random 16-bit number mixed with the process ID, for an ICMP identifier or the first
// sequence number: two programs probing at once then rarely take each other's answers.
std::uint16_t random_u16();

// An eventfd of the calling thread's own (close-on-exec, non-blocking), made at its first
// use and closed when the thread ends, by which another thread wakes it from wait_for();
// -1 when the system gave none. wake_thread writes to one, drain_wake empties one.
int thread_wake_fd();
void wake_thread(int fd);
void drain_wake(int fd);

// Waits in poll() until `fd` (when not -1) has something to read (or an error), the calling
// thread's wake descriptor `wake` (when not -1) is written to, a stop is requested on the
// calling thread, or `deadline_ns` (steady_ns) has passed. Watches the stop scope's wake-up
// descriptor when there is one, and otherwise looks at the stop flag every stop_poll_slice.
// Returns whether `fd` is readable.
bool wait_for(int fd, int wake, std::int64_t deadline_ns);

// Room for one received datagram, its sender (or, from the error queue, its original
// destination) and its control messages, set up for recvmsg.
struct datagram_buffer {
    std::array<std::uint8_t, 2048> data;
    alignas(cmsghdr) std::array<std::uint8_t, 512> control;
    sockaddr_in from{};
    iovec vector{};
    msghdr message{};

    datagram_buffer();
    datagram_buffer(const datagram_buffer&) = delete;
    datagram_buffer& operator=(const datagram_buffer&) = delete;
};

// The same for an ICMPv6 socket: its sender is an IPv6 socket address.
struct datagram6_buffer {
    std::array<std::uint8_t, 2048> data;
    alignas(cmsghdr) std::array<std::uint8_t, 512> control;
    sockaddr_in6 from{};
    iovec vector{};
    msghdr message{};

    datagram6_buffer();
    datagram6_buffer(const datagram6_buffer&) = delete;
    datagram6_buffer& operator=(const datagram6_buffer&) = delete;
};

} // namespace hop
