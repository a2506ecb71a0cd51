/*
 * Sends ICMPv6 echo requests through one Linux socket and matches what comes back to the probes
 * waiting for it. send_echo6 checks its arguments, enters a waiter, sends through send_request and
 * then waits, draining the socket with read_queued. What is drained goes to waiters_.hand_over, so
 * a thread may read another thread's answer. A raw socket gets replies and errors as data; a
 * datagram socket gets errors from its error queue. send_mutex_ guards sending and read_mutex_
 * guards reading; where both are held, send_mutex_ is taken first.
 */
#include "platform/linux/icmp6_socket_prober.h"

#include <linux/errqueue.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/linux/icmp_socket_io.h"
#include "platform/stop_scope.h"

namespace hop {

// read_error_queue copies ee_origin unchanged into queued_error6, so the header's plain numbers
// must equal the kernel's or errors would be sorted wrongly.
static_assert(origin_icmp6 == SO_EE_ORIGIN_ICMP6);
static_assert(origin_local6 == SO_EE_ORIGIN_LOCAL);
// The struct is passed to setsockopt as it is, in place of the system's own type.
static_assert(sizeof(icmp6_type_filter) == sizeof(icmp6_filter));

namespace {

std::string open_error(int error) { return std::string("Can't open ICMPv6 socket: ") + std::strerror(error); }

sockaddr_in6 socket_address(const ip_address& address, std::uint32_t scope_id) {
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    const std::array<std::uint8_t, 16> bytes = address.bytes();
    std::memcpy(&to.sin6_addr, bytes.data(), bytes.size());
    to.sin6_scope_id = scope_id;
    return to;
}

// Only the 16 address bytes are kept; the scope id of a link-local sender is dropped here.
ip_address address_of(const sockaddr_in6& from) {
    std::array<std::uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), &from.sin6_addr, bytes.size());
    return ip_address::from_bytes(bytes);
}

// close may overwrite errno, and open() builds its message from the errno of the call that failed.
int fail_closed(int fd) {
    const int saved = errno;
    close(fd);
    errno = saved;
    return -1;
}

// A datagram socket: the kernel picks the identifier (the socket's port) when it is bound.
int open_datagram(std::uint16_t& identifier) {
    const int fd = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMPV6);
    if (fd < 0) return -1;
    const int on = 1;
    sockaddr_in6 local{};
    local.sin6_family = AF_INET6;
    socklen_t length = sizeof local;
    // Binding to port 0 makes the kernel choose the identifier, and getsockname then reads it back
    // into `local`, so these calls must stay in this order.
    if (setsockopt(fd, IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof on) != 0 ||
        bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return fail_closed(fd);
    identifier = ntohs(local.sin6_port);
    ask_for_timestamps(fd);
    return fd;
}

} // namespace

int open_raw_icmp6_socket() {
    const int fd = socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMPV6);
    if (fd < 0) return -1;
    // The checksum of an ICMPv6 socket is always the kernel's (RFC 3542 3.1); nothing to ask.
    const std::uint8_t passed[] = {icmp6_type_echo_reply, icmp6_type_unreachable, icmp6_type_packet_too_big,
                                   icmp6_type_time_exceeded};
    // Messages that arrive between socket() and this filter can still be queued; parse_icmp6_reply
    // has to turn them away by key.
    const icmp6_type_filter filter = filter_passing(passed, sizeof passed);
    if (setsockopt(fd, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter) != 0) return fail_closed(fd);
    ask_for_timestamps(fd);
    return fd;
}

icmp6_type_filter filter_passing(const std::uint8_t* passed, std::size_t count) {
    icmp6_type_filter filter;
    std::fill(std::begin(filter.words), std::end(filter.words), 0xffffffffu); // all blocked
    // The high three bits of the type choose the word and the low five the bit: 129 clears bit 1
    // of word 4, and 3 clears bit 3 of word 0. The largest type, 255, lands in word 7, so no type
    // runs past the array.
    for (std::size_t i = 0; i < count; ++i) filter.words[passed[i] >> 5] &= ~(1u << (passed[i] & 31));
    return filter;
}

bool filter_passes(const icmp6_type_filter& filter, std::uint8_t type) {
    return (filter.words[type >> 5] & (1u << (type & 31))) == 0;
}

std::unique_ptr<icmp6_socket_prober> icmp6_socket_prober::open(std::optional<icmp_socket_kind> only,
                                                               std::string& error) {
    int last_error = 0;
    if (!only || *only == icmp_socket_kind::datagram) {
        std::uint16_t identifier = 0;
        const int fd = open_datagram(identifier);
        // Descriptor 0 is valid, hence >= 0.
        if (fd >= 0)
            return std::unique_ptr<icmp6_socket_prober>(
                new icmp6_socket_prober(fd, icmp_socket_kind::datagram, identifier, random_u16()));
        last_error = errno;
    }
    if (!only || *only == icmp_socket_kind::raw) {
        const int fd = open_raw_icmp6_socket();
        if (fd >= 0)
            return std::unique_ptr<icmp6_socket_prober>(
                new icmp6_socket_prober(fd, icmp_socket_kind::raw, random_u16(), random_u16()));
        // When both kinds were tried, this replaces the datagram socket's errno, so the message
        // names the raw socket's reason.
        last_error = errno;
    }
    error = open_error(last_error);
    return nullptr;
}

icmp6_socket_prober::icmp6_socket_prober(int fd, icmp_socket_kind kind, std::uint16_t identifier,
                                         std::uint16_t first_sequence)
    : fd_(fd), kind_(kind), identifier_(identifier), waiters_(first_sequence) {}

// The object owns the descriptor from construction on, so no probe may still be running here.
icmp6_socket_prober::~icmp6_socket_prober() { close(fd_); }

std::uint16_t icmp6_socket_prober::next_sequence() const { return waiters_.next_sequence(); }

int icmp6_socket_prober::send_request(const probe6_key& key, std::uint32_t scope_id, int hop_limit, int traffic_class,
                                      std::int64_t& sent_ns) {
    const std::vector<std::uint8_t> packet = build_echo6_request(key.identifier, key.sequence);
    const sockaddr_in6 to = socket_address(key.destination, scope_id);
    // Hop limit and traffic class belong to the socket, not to one datagram. Unless the lock
    // covers both options and the send, a probe meant for hop limit 3 could leave with another
    // thread's 7.
    std::lock_guard lock(send_mutex_);
    if (setsockopt(fd_, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &hop_limit, sizeof hop_limit) != 0 ||
        setsockopt(fd_, IPPROTO_IPV6, IPV6_TCLASS, &traffic_class, sizeof traffic_class) != 0)
        return errno;
    for (int attempt = 0;; ++attempt) {
        // Taken anew for each attempt, so a retry does not add the failed attempt to the round
        // trip.
        sent_ns = wall_ns();
        if (sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) >= 0)
            return 0;
        const int error = errno;
        if (error == EINTR) continue;
        // As for IPv4: a datagram socket may hand an earlier datagram's pending error to this
        // send. Reading the queue clears it; a real failure comes back the second time.
        if (kind_ != icmp_socket_kind::datagram || attempt > 0) return error;
        // Takes read_mutex_ while send_mutex_ is held. The reading side never takes send_mutex_,
        // which keeps this free of deadlock. Answers drained here still reach their waiters.
        read_queued();
    }
}

probe6_reply icmp6_socket_prober::send_echo6(const ip_address& destination, std::uint32_t scope_id, int hop_limit,
                                             int traffic_class, int timeout_ms) {
    probe6_reply reply;
    if (!destination.is_v6()) {
        reply.kind = reply_kind::send_error;
        reply.error = EAFNOSUPPORT;
        return reply;
    }
    // A link-local address without its interface is ambiguous. The ping socket refuses it and
    // a raw one would pick a link by its routes; both are refused alike here.
    if (hop_limit < 1 || hop_limit > 255 || traffic_class < 0 || traffic_class > 255 || timeout_ms < 0 ||
        (destination.is_link_local() && scope_id == 0)) {
        reply.kind = reply_kind::send_error;
        reply.error = EINVAL;
        return reply;
    }

    waiters::waiter me({destination, identifier_, 0});
    // Must come before sending: another thread may read the answer as soon as the request is out,
    // and would find no waiter for it.
    waiters_.enter(me);
    // `me` lives on this stack frame, so each return after enter goes through here to take it off
    // the list first.
    const auto result = [&](const probe6_reply& r) {
        waiters_.leave(me);
        return r;
    };

    std::int64_t sent_ns = 0;
    // Widened before multiplying, since 5000 ms is 5,000,000,000 ns and overflows 32 bits. Time
    // spent waiting for send_mutex_ counts against the timeout.
    const std::int64_t deadline_ns = steady_ns() + static_cast<std::int64_t>(timeout_ms) * 1000000;
    if (const int error = send_request(me.key, scope_id, hop_limit, traffic_class, sent_ns); error != 0) {
        reply.kind = reply_kind::send_error;
        reply.error = error;
        return result(reply);
    }

    const auto got = waiters_.wait(me, fd_, deadline_ns, [this] { read_queued(); });
    if (!got) return result(reply); // a timeout
    const icmp6_answer& a = got->answer;
    switch (a.kind) {
    case icmp6_kind::send_error:
        reply.kind = reply_kind::send_error;
        reply.error = a.error;
        return result(reply);
    case icmp6_kind::echo_reply:
        reply.kind = reply_kind::echo_reply;
        reply.icmp_type = icmp6_type_echo_reply;
        break;
    case icmp6_kind::time_exceeded:
        reply.kind = reply_kind::time_exceeded;
        reply.icmp_type = icmp6_type_time_exceeded;
        break;
    case icmp6_kind::unreachable:
        reply.kind = reply_kind::unreachable;
        reply.icmp_type = icmp6_type_unreachable;
        break;
    // Shares its kind with unreachable; icmp_type is what tells the two apart, and send_echo
    // relies on that.
    case icmp6_kind::packet_too_big:
        reply.kind = reply_kind::unreachable;
        reply.icmp_type = icmp6_type_packet_too_big;
        reply.mtu = a.mtu;
        break;
    }
    reply.address = a.from;
    reply.icmp_code = a.code;
    // Whole microseconds, rounded down: 12,345,678 ns gives 12345. A receive time not after the
    // send time, as when the wall clock is set back, gives 0 instead of a negative value.
    reply.rtt_us = got->at_ns > sent_ns ? (got->at_ns - sent_ns) / 1000 : 0;
    return result(reply);
}

// scope_id comes last here but second in send_echo6, and the compiler would accept swapped
// integers silently.
probe_reply icmp6_socket_prober::send_echo(const ip_address& destination, int hop_limit, int traffic_class,
                                           int timeout_ms, std::uint32_t scope_id) {
    const probe6_reply got = send_echo6(destination, scope_id, hop_limit, traffic_class, timeout_ms);
    probe_reply reply;
    reply.kind = got.kind;
    reply.address = got.address;
    // A packet too big carries no code of an unreachable's.
    reply.icmp_code = got.icmp_type == icmp6_type_packet_too_big ? 0 : got.icmp_code;
    reply.error = got.error;
    reply.rtt_us = got.rtt_us;
    return reply;
}

void icmp6_socket_prober::read_queued() {
    std::lock_guard lock(read_mutex_);
    // IPV6_RECVERR is set only on the datagram socket; a raw one receives its errors through
    // read_data.
    if (kind_ == icmp_socket_kind::datagram) read_error_queue();
    read_data();
}

void icmp6_socket_prober::read_error_queue() {
    for (;;) {
        // A fresh buffer for each entry, because recvmsg overwrites the lengths in the msghdr.
        datagram6_buffer in;
        const ssize_t size = recvmsg(fd_, &in.message, MSG_ERRQUEUE | MSG_DONTWAIT);
        if (size < 0) return; // EAGAIN: the queue is empty
        msghdr& message = in.message;
        const std::int64_t at = received_at(message);

        queued_error6 error;
        // For an error queue read, the kernel puts the original datagram's destination in the name
        // field, not the sender of the error.
        error.original_destination = address_of(in.from);
        bool found = false;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level != IPPROTO_IPV6 || c->cmsg_type != IPV6_RECVERR ||
                c->cmsg_len < CMSG_LEN(sizeof(sock_extended_err)))
                continue;
            sock_extended_err extended;
            std::memcpy(&extended, CMSG_DATA(c), sizeof extended);
            error.origin = extended.ee_origin;
            error.error = static_cast<std::int32_t>(extended.ee_errno);
            error.type = extended.ee_type;
            error.code = extended.ee_code;
            error.info = extended.ee_info;
            // The offender's address follows the fixed part and may be missing or of no family, as
            // for a local error; `offender` then stays empty.
            if (c->cmsg_len >= CMSG_LEN(sizeof(sock_extended_err) + sizeof(sockaddr_in6))) {
                sockaddr_in6 offender;
                std::memcpy(&offender, CMSG_DATA(c) + sizeof(sock_extended_err), sizeof offender);
                if (offender.sin6_family == AF_INET6) error.offender = address_of(offender);
            }
            found = true;
        }
        if (!found) continue;
        // The lambda is tried against waiting keys and refers to locals of this pass, so it must
        // not outlive the call.
        waiters_.hand_over(
            [&](const probe6_key& key) {
                return parse_queued_error6(in.data.data(), static_cast<std::size_t>(size), error, key);
            },
            at);
    }
}

void icmp6_socket_prober::read_data() {
    for (;;) {
        datagram6_buffer in;
        const ssize_t size = recvmsg(fd_, &in.message, MSG_DONTWAIT);
        if (size < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Without a full IPv6 source address the sender is unknown, and the message itself does
        // not hold it, so it is dropped.
        if (in.message.msg_namelen < sizeof(sockaddr_in6) || in.from.sin6_family != AF_INET6) continue;
        const ip_address sender = address_of(in.from);
        // A raw socket also sees replies to other programs' pings; for those the parser yields no
        // answer and the message is discarded.
        waiters_.hand_over(
            [&](const probe6_key& key) {
                return parse_icmp6_reply(in.data.data(), static_cast<std::size_t>(size), key, sender);
            },
            received_at(in.message));
    }
}

} // namespace hop
