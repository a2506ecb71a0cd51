#include "platform/linux/icmp_socket_prober.h"

#include <linux/errqueue.h>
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

static_assert(origin_icmp == SO_EE_ORIGIN_ICMP);

namespace {

std::string open_error(int error) { return std::string("Can't open ICMP socket: ") + std::strerror(error); }

// A datagram socket: the kernel picks the identifier (the socket's port) when it is bound,
// and ICMP errors about our datagrams arrive on the error queue.
int open_datagram(std::uint16_t& identifier) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) return -1;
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
    // The kernel then says where an error's extension structure starts in the quote it queues
    // (kernels before 5.9 refuse the option; their errors are read without it).
    (void)setsockopt(fd, IPPROTO_IP, IP_RECVERR_RFC4884, &on, sizeof on);
    ask_for_timestamps(fd);
    return fd;
}

} // namespace

std::unique_ptr<icmp_socket_prober> icmp_socket_prober::open(std::optional<icmp_socket_kind> only, std::string& error) {
    int last_error = 0;
    if (!only || *only == icmp_socket_kind::datagram) {
        std::uint16_t identifier = 0;
        const int fd = open_datagram(identifier);
        if (fd >= 0)
            return std::unique_ptr<icmp_socket_prober>(
                new icmp_socket_prober(fd, icmp_socket_kind::datagram, identifier, random_u16()));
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
    : fd_(fd), kind_(kind), identifier_(identifier), waiters_(first_sequence) {}

icmp_socket_prober::~icmp_socket_prober() { close(fd_); }

std::uint16_t icmp_socket_prober::next_sequence() const { return waiters_.next_sequence(); }

int icmp_socket_prober::send_request(const probe_key& key, int ttl, int tos, std::int64_t& sent_ns) {
    const auto packet = build_echo_request(key.identifier, key.sequence);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = key.destination;
    std::lock_guard lock(send_mutex_);
    if (setsockopt(fd_, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) != 0 ||
        setsockopt(fd_, IPPROTO_IP, IP_TOS, &tos, sizeof tos) != 0)
        return errno;
    for (int attempt = 0;; ++attempt) {
        // Taken here, after the wait for the lock, so that the round trip is the network's.
        sent_ns = wall_ns();
        if (sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) >= 0)
            return 0;
        const int error = errno;
        if (error == EINTR) continue;
        // A datagram socket can hand a pending error of an earlier datagram (an ICMP error
        // that arrived late) to the next send. Reading the queue clears it; a real failure
        // of this send comes back the second time.
        if (kind_ != icmp_socket_kind::datagram || attempt > 0) return error;
        read_queued();
    }
}

probe_reply icmp_socket_prober::send_echo(const ip_address& destination, int ttl, int tos, int timeout_ms,
                                          std::uint32_t /*scope_id: IPv4 has none*/) {
    probe_reply reply;
    if (!destination.is_v4()) {
        reply.kind = reply_kind::send_error;
        reply.error = EAFNOSUPPORT;
        return reply;
    }
    if (ttl < 1 || ttl > 255 || tos < 0 || tos > 255 || timeout_ms < 0) {
        reply.kind = reply_kind::send_error;
        reply.error = EINVAL;
        return reply;
    }

    waiters::waiter me({destination.network_order(), identifier_, 0});
    waiters_.enter(me);
    const auto result = [&](const probe_reply& r) {
        waiters_.leave(me);
        return r;
    };

    std::int64_t sent_ns = 0;
    const std::int64_t deadline_ns = steady_ns() + static_cast<std::int64_t>(timeout_ms) * 1000000;
    if (const int error = send_request(me.key, ttl, tos, sent_ns); error != 0) {
        reply.kind = reply_kind::send_error;
        reply.error = error;
        return result(reply);
    }

    const auto got = waiters_.wait(me, fd_, deadline_ns, [this] { read_queued(); });
    if (!got) return result(reply); // a timeout
    reply.kind = got->answer.kind;
    if (reply.kind == reply_kind::send_error) {
        reply.error = got->answer.error;
        return result(reply);
    }
    reply.address = ip_address::from_network_order(got->answer.from);
    reply.icmp_code = got->answer.code;
    reply.extensions = got->answer.extensions;
    // A stamp from before the send (a clock step) counts as no time at all.
    reply.rtt_us = got->at_ns > sent_ns ? (got->at_ns - sent_ns) / 1000 : 0;
    return result(reply);
}

void icmp_socket_prober::read_queued() {
    std::lock_guard lock(read_mutex_);
    if (kind_ == icmp_socket_kind::datagram) read_error_queue();
    read_data();
}

void icmp_socket_prober::read_error_queue() {
    for (;;) {
        datagram_buffer in;
        const ssize_t size = recvmsg(fd_, &in.message, MSG_ERRQUEUE | MSG_DONTWAIT);
        if (size < 0) return; // EAGAIN: the queue is empty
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
            if ((extended.ee_rfc4884.flags & SO_EE_RFC4884_FLAG_INVALID) == 0)
                error.extensions_at = extended.ee_rfc4884.len;
            if (c->cmsg_len >= CMSG_LEN(sizeof(sock_extended_err) + sizeof(sockaddr_in))) {
                sockaddr_in offender;
                std::memcpy(&offender, CMSG_DATA(c) + sizeof(sock_extended_err), sizeof offender);
                if (offender.sin_family == AF_INET) error.offender = offender.sin_addr.s_addr;
            }
            found = true;
        }
        if (!found) continue;
        waiters_.hand_over(
            [&](const probe_key& key) {
                return parse_queued_error(in.data.data(), static_cast<std::size_t>(size), error, key);
            },
            at);
    }
}

void icmp_socket_prober::read_data() {
    const icmp_framing framing = kind_ == icmp_socket_kind::raw ? icmp_framing::ip_header : icmp_framing::icmp_only;
    for (;;) {
        datagram_buffer in;
        const ssize_t size = recvmsg(fd_, &in.message, MSG_DONTWAIT);
        if (size < 0) {
            if (errno == EINTR) continue;
            // EAGAIN: nothing left. Any other error is a pending socket error that this
            // call has just cleared; the error queue holds its details.
            return;
        }
        waiters_.hand_over(
            [&](const probe_key& key) {
                return parse_icmp_reply(in.data.data(), static_cast<std::size_t>(size), key, framing,
                                        in.from.sin_addr.s_addr);
            },
            received_at(in.message));
    }
}

} // namespace hop
