/*
 * Sends probes from one held local port and times their answers. Each send_echo call puts a waiter
 * from its own stack on the shared list, sends its packet and loops until that waiter is filled or
 * time runs out. read_queued() drains the sockets and hand_over() matches each datagram against
 * the listed keys, so another thread's read may fill the waiter. waiters_mutex_ guards the list,
 * the tag counter and the cached source; it is taken last, inside send_mutex_ or read_mutex_, and
 * neither of those is taken while it is held.
 */
#include "platform/linux/flow_socket_prober.h"

#include <linux/filter.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/linux/icmp_socket_io.h"
#include "platform/stop_scope.h"

namespace hop {

namespace {

void close_all(std::initializer_list<int> fds) {
    for (const int fd : fds)
        if (fd >= 0) close(fd);
}

} // namespace

std::unique_ptr<flow_socket_prober> flow_socket_prober::open(const probe_method_choice& choice, std::string& error) {
    const bool tcp = choice.method == probe_method::tcp;
    // Takes errno by value, so the close calls cannot change it before the text is made. Each
    // caller lists the descriptors opened so far.
    const auto fail = [&](int saved, std::initializer_list<int> fds) {
        close_all(fds);
        error = std::string("Can't open ") + (tcp ? "TCP" : "UDP") + " probe socket: " + std::strerror(saved);
        return nullptr;
    };
    if (choice.method == probe_method::icmp) return fail(EINVAL, {});
    const int icmp = open_raw_icmp_socket();
    if (icmp < 0) return fail(errno, {});
    const int send = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, tcp ? IPPROTO_TCP : IPPROTO_UDP);
    if (send < 0) return fail(errno, {icmp});
    if (tcp) {
        ask_for_timestamps(send);
    } else {
        // It only sends: a filter that keeps nothing spares it a copy of every UDP datagram.
        sock_filter drop_all{BPF_RET | BPF_K, 0, 0, 0};
        const sock_fprog program{1, &drop_all};
        (void)setsockopt(send, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
    }
    // The local port, held by a socket of the probes' protocol bound to it.
    const int holder = socket(AF_INET, (tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    if (holder < 0) return fail(errno, {icmp, send});
    sockaddr_in local{};
    local.sin_family = AF_INET;
    socklen_t length = sizeof local;
    // Port 0 lets the kernel choose a free port, and getsockname then tells which one it chose.
    if (bind(holder, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        getsockname(holder, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return fail(errno, {icmp, send, holder});
    const int events = epoll_create1(EPOLL_CLOEXEC);
    if (events < 0) return fail(errno, {icmp, send, holder});
    epoll_event readable{};
    readable.events = EPOLLIN;
    readable.data.fd = icmp;
    int added = epoll_ctl(events, EPOLL_CTL_ADD, icmp, &readable);
    // Only TCP's sending socket also receives answers, so a UDP prober watches ICMP alone.
    if (added == 0 && tcp) {
        readable.data.fd = send;
        added = epoll_ctl(events, EPOLL_CTL_ADD, send, &readable);
    }
    if (added != 0) return fail(errno, {icmp, send, holder, events});
    return std::unique_ptr<flow_socket_prober>(
        new flow_socket_prober(choice, icmp, send, events, holder, ntohs(local.sin_port)));
}

flow_socket_prober::flow_socket_prober(probe_method_choice choice, int icmp, int send, int events, int port_holder,
                                       std::uint16_t port)
    : choice_(choice), icmp_(icmp), send_(send), events_(events), port_holder_(port_holder), source_port_(port),
      tag_(static_cast<std::uint32_t>(random_u16()) << 16 | random_u16()) {}

flow_socket_prober::~flow_socket_prober() { close_all({icmp_, send_, events_, port_holder_}); }

// Remembers the last destination only. The route is looked up without the lock, so two threads may
// both do it, and the later result stays.
int flow_socket_prober::source_for(std::uint32_t destination, std::uint32_t& source) {
    {
        std::lock_guard lock(waiters_mutex_);
        if (last_source_ && last_source_->first == destination) {
            source = last_source_->second;
            return 0;
        }
    }
    ip_address local;
    if (const int error = route_source(ip_address::from_network_order(destination), 0, local)) return error;
    source = local.network_order();
    std::lock_guard lock(waiters_mutex_);
    last_source_.emplace(destination, source);
    return 0;
}

probe_reply flow_socket_prober::send_echo(const ip_address& address, int ttl, int tos, int timeout_ms,
                                          std::uint32_t /*scope_id: IPv4 has none*/) {
    probe_reply reply;
    reply.kind = reply_kind::send_error;
    // The probes are built for IPv4 alone.
    if (!address.is_v4()) {
        reply.error = EAFNOSUPPORT;
        return reply;
    }
    const std::uint32_t destination = address.network_order();
    if (ttl < 1 || ttl > 255 || tos < 0 || tos > 255 || timeout_ms < 0) {
        reply.error = EINVAL;
        return reply;
    }
    const bool tcp = choice_.method == probe_method::tcp;
    // The tag stays 0 here until it is drawn under the lock below.
    waiter me{{choice_.method, 0, destination, source_port_, static_cast<std::uint16_t>(choice_.destination_port()), 0},
              thread_wake_fd(),
              std::nullopt};
    if (const int error = source_for(destination, me.key.source)) {
        reply.error = error;
        return reply;
    }
    {
        std::lock_guard lock(waiters_mutex_);
        // A UDP checksum cannot carry 0 or 0xffff.
        if (!tcp)
            while ((tag_ & 0xffff) == 0 || (tag_ & 0xffff) == 0xffff) ++tag_;
        // For UDP with tag_ at 0x1234ffff, the loop steps over 0x12350000 as well and this probe
        // gets 0x12350001. Joining the list before sending means that even an immediate answer
        // finds its waiter.
        me.key.tag = tag_++;
        waiters_.push_back(&me);
    }
    // Once `me` is listed, every return must go through here: the list points into this stack
    // frame, and after the erase no other thread can write to it.
    const auto result = [&](const probe_reply& r) {
        std::lock_guard lock(waiters_mutex_);
        waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &me));
        return r;
    };

    const auto udp_packet = build_udp_probe(me.key);
    const auto tcp_packet = build_tcp_probe(me.key);
    const std::uint8_t* packet = tcp ? tcp_packet.data() : udp_packet.data();
    const std::size_t size = tcp ? tcp_packet.size() : udp_packet.size();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = destination;
    std::int64_t sent_ns = 0;
    // The deadline is fixed before send_mutex_ is taken, so waiting for other senders counts
    // against the timeout.
    const std::int64_t deadline_ns = steady_ns() + static_cast<std::int64_t>(timeout_ms) * 1000000;
    {
        // TTL and TOS belong to the shared socket, so setting them and sending must be one step,
        // or another thread's values could go out with this probe.
        std::lock_guard lock(send_mutex_);
        if (setsockopt(send_, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) != 0 ||
            setsockopt(send_, IPPROTO_IP, IP_TOS, &tos, sizeof tos) != 0) {
            reply.error = errno;
            return result(reply);
        }
        ssize_t sent;
        do {
            // Read again on each try, so an interrupted send does not lengthen the round trip.
            sent_ns = wall_ns();
            sent = sendto(send_, packet, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        } while (sent < 0 && errno == EINTR);
        if (sent < 0) {
            reply.error = errno;
            return result(reply);
        }
    }

    reply.kind = reply_kind::timeout;
    bool last_look = false;
    for (;;) {
        std::optional<received> got;
        {
            std::lock_guard lock(waiters_mutex_);
            got = me.got;
        }
        if (got) {
            reply.kind = got->answer.kind;
            reply.address = ip_address::from_network_order(got->answer.from);
            reply.icmp_code = got->answer.code;
            reply.extensions = got->answer.extensions;
            // An answer stamped no later than the send, as after a clock step, counts as 0;
            // 12345678 ns gives 12345 us.
            reply.rtt_us = got->at_ns > sent_ns ? (got->at_ns - sent_ns) / 1000 : 0;
            return result(reply);
        }
        if (steady_ns() >= deadline_ns || stop_requested_here()) {
            // Before giving up, the sockets are drained once more and the waiter is checked again,
            // so an answer already queued still counts, even with a timeout of 0.
            if (!last_look) {
                last_look = true;
                read_queued();
                continue;
            }
            return result(reply);
        }
        if (wait_for(events_, me.wake_fd, deadline_ns)) read_queued();
    }
}

// Gives the answer to the first open waiter whose key `parse` accepts; one that fits none is
// dropped. The caller must hold waiters_mutex_.
template <typename Parse>
void flow_socket_prober::hand_over(const Parse& parse, std::int64_t at_ns) {
    for (waiter* w : waiters_) {
        // The first answer stays; a duplicate does not overwrite it.
        if (w->got) continue;
        if (const auto answer = parse(w->key)) {
            w->got = received{*answer, at_ns};
            // The reading thread needs no wake-up for its own probe, as it checks its waiter after
            // read_queued() returns.
            if (w->wake_fd != thread_wake_fd()) wake_thread(w->wake_fd);
            return;
        }
    }
}

// One thread reads at a time. A thread that waited here for another reader may find the sockets
// empty, and MSG_DONTWAIT then lets it return at once.
void flow_socket_prober::read_queued() {
    std::lock_guard lock(read_mutex_);
    const bool tcp = choice_.method == probe_method::tcp;
    for (const int fd : {icmp_, tcp ? send_ : -1}) {
        if (fd < 0) continue;
        for (;;) {
            // A fresh buffer for each message, because recvmsg overwrites the lengths in the
            // message header.
            datagram_buffer in;
            const ssize_t size = recvmsg(fd, &in.message, MSG_DONTWAIT);
            if (size < 0) {
                if (errno == EINTR) continue;
                break; // EAGAIN: nothing left
            }
            const auto n = static_cast<std::size_t>(size);
            std::lock_guard waiters(waiters_mutex_);
            hand_over(
                [&](const flow_key& key) {
                    return fd == icmp_ ? parse_flow_error(in.data.data(), n, key)
                                       : parse_tcp_answer(in.data.data(), n, key);
                },
                received_at(in.message));
        }
    }
}

} // namespace hop
