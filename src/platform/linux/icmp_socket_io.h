#pragma once
// What the in-process prober and the probe helper share about ICMP sockets: opening a raw
// one, the buffer a datagram is received into, and the clock round trips are taken on.

#include <sys/socket.h>
#include <netinet/in.h>

#include <array>
#include <cstdint>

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

} // namespace hop
