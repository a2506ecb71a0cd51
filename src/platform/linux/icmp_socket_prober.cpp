#include "platform/linux/icmp_socket_prober.h"

#include <linux/errqueue.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

#include "platform/linux/icmp_socket_io.h"
#include "platform/stop_scope.h"

namespace hop {

static_assert(origin_icmp == SO_EE_ORIGIN_ICMP);

namespace {

using steady = std::chrono::steady_clock;

std::int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(steady::now().time_since_epoch())
        .count();
}

std::uint16_t random_u16() {
    std::random_device device;
    return static_cast<std::uint16_t>(device() ^ static_cast<unsigned>(getpid()));
}

std::string open_error(int error) {
    return std::string("Can't open ICMP socket: ") + std::strerror(error);
}

// A datagram socket: the kernel picks the identifier (the socket's port) when it is bound,
// and ICMP errors about our datagrams arrive on the error queue.
int open_datagram(std::uint16_t& identifier) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0)
        return -1;
    const int on = 1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    socklen_t length = sizeof local;
    if (setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on) != 0 ||
        bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        const int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    identifier = ntohs(local.sin_port);
    ask_for_timestamps(fd);
    return fd;
}

} // namespace

std::unique_ptr<icmp_socket_prober> icmp_socket_prober::open(std::optional<icmp_socket_kind> only,
                                                             std::string& error) {
    int last_error = 0;
    if (!only || *only == icmp_socket_kind::datagram) {
        std::uint16_t identifier = 0;
        const int fd = open_datagram(identifier);
        if (fd >= 0)
            return std::unique_ptr<icmp_socket_prober>(new icmp_socket_prober(
                fd, icmp_socket_kind::datagram, identifier, random_u16()));
        last_error = errno;
    }
    if (!only || *only == icmp_socket_kind::raw) {
        const int fd = open_raw_icmp_socket();
        if (fd >= 0)
            return std::unique_ptr<icmp_socket_prober>(
                new icmp_socket_prober(fd, icmp_socket_kind::raw, random_u16(), random_u16()));
        last_error = errno;
    }
    error = open_error(last_error);
    return nullptr;
}

icmp_socket_prober::icmp_socket_prober(int fd, icmp_socket_kind kind, std::uint16_t identifier,
                                       std::uint16_t first_sequence)
    : fd_(fd), kind_(kind), identifier_(identifier), sequence_(first_sequence) {}

icmp_socket_prober::~icmp_socket_prober() { close(fd_); }

std::uint16_t icmp_socket_prober::next_sequence() const {
    std::lock_guard lock(mutex_);
    return sequence_;
}

int icmp_socket_prober::send_request(const probe_key& key) {
    const auto packet = build_echo_request(key.identifier, key.sequence);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = key.destination;
    for (int attempt = 0;; ++attempt) {
        if (sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                   sizeof to) >= 0)
            return 0;
        const int error = errno;
        if (error == EINTR)
            continue;
        // A datagram socket can hand a pending error of an earlier datagram (an ICMP error
        // that arrived late) to the next send. Reading the queue clears it; a real failure
        // of this send comes back the second time.
        if (kind_ != icmp_socket_kind::datagram || attempt > 0)
            return error;
        read_queued(std::nullopt);
    }
}

probe_reply icmp_socket_prober::send_echo(std::uint32_t destination, int ttl, int tos,
                                          int timeout_ms) {
    std::lock_guard lock(mutex_);
    probe_reply reply;
    if (ttl < 1 || ttl > 255 || tos < 0 || tos > 255 || timeout_ms < 0) {
        reply.kind = reply_kind::send_error;
        reply.error = EINVAL;
        return reply;
    }

    // Whatever is still queued answers earlier probes or someone else.
    read_queued(std::nullopt);

    const probe_key key{destination, identifier_, sequence_++};
    if (setsockopt(fd_, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) != 0 ||
        setsockopt(fd_, IPPROTO_IP, IP_TOS, &tos, sizeof tos) != 0) {
        reply.kind = reply_kind::send_error;
        reply.error = errno;
        return reply;
    }

    const std::int64_t sent_ns = wall_ns();
    const std::int64_t deadline_ns = steady_ns() + static_cast<std::int64_t>(timeout_ms) * 1000000;
    if (const int error = send_request(key); error != 0) {
        reply.kind = reply_kind::send_error;
        reply.error = error;
        return reply;
    }

    for (;;) {
        if (const auto got = read_queued(key)) {
            reply.kind = got->answer.kind;
            if (reply.kind == reply_kind::send_error) {
                reply.error = got->answer.error;
                return reply;
            }
            reply.address = got->answer.from;
            reply.icmp_code = got->answer.code;
            // A stamp from before the send (a clock step) counts as no time at all.
            reply.rtt_us = got->at_ns > sent_ns ? (got->at_ns - sent_ns) / 1000 : 0;
            return reply;
        }
        const std::int64_t left_ns = deadline_ns - steady_ns();
        if (left_ns <= 0 || stop_requested_here())
            return reply; // a timeout
        // Short slices, so that a stop request is seen soon.
        const std::int64_t slice_ns =
            std::min<std::int64_t>(left_ns, std::chrono::nanoseconds(stop_poll_slice).count());
        pollfd waiting{fd_, POLLIN, 0};
        if (poll(&waiting, 1, static_cast<int>((slice_ns + 999999) / 1000000)) < 0 &&
            errno != EINTR)
            return reply;
    }
}

std::optional<icmp_socket_prober::received>
icmp_socket_prober::read_queued(const std::optional<probe_key>& key) {
    if (kind_ == icmp_socket_kind::datagram) {
        if (auto got = read_error_queue(key))
            return got;
    }
    return read_data(key);
}

std::optional<icmp_socket_prober::received>
icmp_socket_prober::read_error_queue(const std::optional<probe_key>& key) {
    for (;;) {
        datagram_buffer in;
        const ssize_t size = recvmsg(fd_, &in.message, MSG_ERRQUEUE | MSG_DONTWAIT);
        if (size < 0)
            return std::nullopt; // EAGAIN: the queue is empty
        if (!key)
            continue;
        msghdr& message = in.message;
        const std::int64_t at = received_at(message);

        queued_error error;
        error.original_destination = in.from.sin_addr.s_addr; // where our datagram was going
        bool found = false;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_RECVERR ||
                c->cmsg_len < CMSG_LEN(sizeof(sock_extended_err)))
                continue;
            sock_extended_err extended;
            std::memcpy(&extended, CMSG_DATA(c), sizeof extended);
            error.origin = extended.ee_origin;
            error.error = static_cast<std::int32_t>(extended.ee_errno);
            error.type = extended.ee_type;
            error.code = extended.ee_code;
            if (c->cmsg_len >= CMSG_LEN(sizeof(sock_extended_err) + sizeof(sockaddr_in))) {
                sockaddr_in offender;
                std::memcpy(&offender, CMSG_DATA(c) + sizeof(sock_extended_err), sizeof offender);
                if (offender.sin_family == AF_INET)
                    error.offender = offender.sin_addr.s_addr;
            }
            found = true;
        }
        if (!found)
            continue;
        if (const auto answer = parse_queued_error(in.data.data(), static_cast<std::size_t>(size),
                                                   error, *key))
            return received{*answer, at};
    }
}

std::optional<icmp_socket_prober::received>
icmp_socket_prober::read_data(const std::optional<probe_key>& key) {
    const icmp_framing framing =
        kind_ == icmp_socket_kind::raw ? icmp_framing::ip_header : icmp_framing::icmp_only;
    for (;;) {
        datagram_buffer in;
        const ssize_t size = recvmsg(fd_, &in.message, MSG_DONTWAIT);
        if (size < 0) {
            if (errno == EINTR)
                continue;
            // EAGAIN: nothing left. Any other error is a pending socket error that this
            // call has just cleared; the error queue holds its details.
            return std::nullopt;
        }
        if (!key)
            continue;
        if (const auto answer = parse_icmp_reply(in.data.data(), static_cast<std::size_t>(size),
                                                 *key, framing, in.from.sin_addr.s_addr))
            return received{*answer, received_at(in.message)};
    }
}

} // namespace hop
