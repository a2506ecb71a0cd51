#include "probe/probe_server.h"

#include <ifaddrs.h>
#include <linux/filter.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

#include "platform/linux/icmp_socket_io.h"

namespace hop {

namespace {

constexpr std::int64_t ns_per_ms = 1000000;
constexpr std::int64_t ns_per_s = 1000000000;
// How long the interfaces' broadcast addresses are taken as known before they are asked
// for again: an interface may come up or change its address while the helper runs.
constexpr std::int64_t broadcasts_ttl_ns = ns_per_s;

int set_ttl_tos(int fd, int ttl, int tos) {
    if (setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) != 0 ||
        setsockopt(fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos) != 0)
        return errno;
    return 0;
}

int send_to(int fd, const std::uint8_t* packet, std::size_t size, std::uint32_t destination) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = destination;
    ssize_t sent;
    do {
        sent = sendto(fd, packet, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    } while (sent < 0 && errno == EINTR);
    return sent < 0 ? errno : 0;
}

ssize_t receive_from(int fd, datagram_buffer& buffer) {
    ssize_t size;
    do {
        size = recvmsg(fd, &buffer.message, MSG_DONTWAIT);
    } while (size < 0 && errno == EINTR);
    return size;
}

// The helper's raw sockets: ICMP for the echo requests and every error, ICMPv6 for those of
// IPv6, UDP and TCP (when they opened) for those probes.
class raw_icmp_network final : public probe_network {
public:
    raw_icmp_network(int raw, int raw6, int raw_udp, int raw_tcp)
        : raw_(raw), raw6_(raw6), udp_(raw_udp), tcp_(raw_tcp) {}
    ~raw_icmp_network() override {
        for (const auto& [flow, held] : ports_) close(held.first);
    }
    raw_icmp_network(const raw_icmp_network&) = delete;
    raw_icmp_network& operator=(const raw_icmp_network&) = delete;
    int fd() const override { return raw_; }
    int fd6() const override { return raw6_; }

    int send6(const std::uint8_t* packet, std::size_t size, const ip_address& destination, std::uint32_t scope_id,
              int hop_limit, int traffic_class) override {
        if (raw6_ < 0) return EAFNOSUPPORT;
        if (setsockopt(raw6_, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &hop_limit, sizeof hop_limit) != 0 ||
            setsockopt(raw6_, IPPROTO_IPV6, IPV6_TCLASS, &traffic_class, sizeof traffic_class) != 0)
            return errno;
        sockaddr_in6 to{};
        to.sin6_family = AF_INET6;
        const std::array<std::uint8_t, 16> bytes = destination.bytes();
        std::memcpy(&to.sin6_addr, bytes.data(), bytes.size());
        to.sin6_scope_id = scope_id;
        ssize_t sent;
        do {
            sent = sendto(raw6_, packet, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        } while (sent < 0 && errno == EINTR);
        return sent < 0 ? errno : 0;
    }

    ssize_t receive6(datagram6_buffer& buffer) override {
        if (raw6_ < 0) {
            errno = EAGAIN;
            return -1;
        }
        ssize_t size;
        do {
            size = recvmsg(raw6_, &buffer.message, MSG_DONTWAIT);
        } while (size < 0 && errno == EINTR);
        return size;
    }

    int send(const std::uint8_t* packet, std::size_t size, std::uint32_t destination, int ttl, int tos) override {
        if (const int error = set_ttl_tos(raw_, ttl, tos)) return error;
        return send_to(raw_, packet, size, destination);
    }

    ssize_t receive(datagram_buffer& buffer) override { return receive_from(raw_, buffer); }

    std::vector<std::uint32_t> broadcast_addresses() override {
        std::vector<std::uint32_t> found;
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) != 0) return found;
        for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next)
            if ((a->ifa_flags & IFF_BROADCAST) && a->ifa_broadaddr != nullptr && a->ifa_broadaddr->sa_family == AF_INET)
                found.push_back(reinterpret_cast<const sockaddr_in*>(a->ifa_broadaddr)->sin_addr.s_addr);
        freeifaddrs(list);
        return found;
    }

    int send_segment(std::uint8_t protocol, const std::uint8_t* segment, std::size_t size, std::uint32_t destination,
                     int ttl, int tos) override {
        const int fd = protocol == protocol_tcp ? tcp_ : udp_;
        // Its raw socket did not open, which only the capability allows.
        if (fd < 0) return EPERM;
        if (const int error = set_ttl_tos(fd, ttl, tos)) return error;
        return send_to(fd, segment, size, destination);
    }

    int source_for(std::uint32_t destination, std::uint32_t& source) override {
        ip_address local;
        if (const int error = route_source(ip_address::from_network_order(destination), 0, local)) return error;
        source = local.network_order();
        return 0;
    }

    int flow_port(probe_method method, int flow, std::uint16_t& port) override {
        const auto key = std::make_pair(method, flow);
        if (const auto it = ports_.find(key); it != ports_.end()) {
            port = it->second.second;
            return 0;
        }
        // A socket of the probe's protocol bound to a port the system picks holds it: no
        // connection or other program of the host takes it while the helper runs. The
        // destination's SYN-ACK then finds no listener, and the host answers it with a RST.
        const int fd = socket(AF_INET, (method == probe_method::tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
        if (fd < 0) return errno;
        sockaddr_in local{};
        local.sin_family = AF_INET;
        socklen_t length = sizeof local;
        if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
            const int error = errno;
            close(fd);
            return error;
        }
        port = ntohs(local.sin_port);
        ports_.emplace(key, std::make_pair(fd, port));
        return 0;
    }

    int tcp_fd() const override { return tcp_; }
    ssize_t receive_tcp(datagram_buffer& buffer) override { return receive_from(tcp_, buffer); }

private:
    int raw_;
    int raw6_;
    int udp_;
    int tcp_;
    std::map<std::pair<probe_method, int>, std::pair<int, std::uint16_t>> ports_; // by method and flow
};

bool write_all(int fd, std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        // A socket is written without SIGPIPE: a server on a thread of the program must not
        // end the program when its client has gone. Anything else (a file) is written plainly.
        ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK) n = write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    text.clear();
    return true;
}

probe_clock clock_now() { return {steady_ns(), wall_ns()}; }

} // namespace

probe_budget::probe_budget(int per_second, int burst, std::int64_t now_ns)
    : cost_ns_(ns_per_s / std::max(per_second, 1)), capacity_ns_(cost_ns_ * std::max(burst, 1)),
      credit_ns_(capacity_ns_), last_ns_(now_ns) {}

bool probe_budget::take(std::int64_t now_ns) {
    // A clock that seems to go back earns nothing.
    if (now_ns > last_ns_) {
        credit_ns_ = std::min(capacity_ns_, credit_ns_ + std::min(now_ns - last_ns_, capacity_ns_));
        last_ns_ = now_ns;
    }
    if (credit_ns_ < cost_ns_) return false;
    credit_ns_ -= cost_ns_;
    return true;
}

probe_session::probe_session(probe_network& network, std::uint16_t identifier, std::uint16_t sequence,
                             std::int64_t now_ns)
    : network_(network), identifier_(identifier), sequence_(sequence),
      tag_(static_cast<std::uint32_t>(identifier) << 16 | sequence),
      budget_(probe_rate_per_second, probe_burst, now_ns) {}

void probe_session::answer(std::uint32_t id, const probe_reply& reply) { output_ += format_answer({id, reply}); }

void probe_session::take_requests(std::string_view bytes, const probe_clock& now) {
    for (const char c : bytes) {
        if (c != '\n') {
            if (line_.size() < max_line_length) line_.push_back(c);
            continue;
        }
        handle(line_, now);
        line_.clear();
    }
}

bool probe_session::interface_broadcast(std::uint32_t destination, std::int64_t now_ns) {
    // Asked again after a second, and when the clock seems to have gone back.
    if (!broadcasts_at_ns_ || now_ns - *broadcasts_at_ns_ >= broadcasts_ttl_ns || now_ns < *broadcasts_at_ns_) {
        broadcasts_ = network_.broadcast_addresses();
        broadcasts_at_ns_ = now_ns;
    }
    return std::find(broadcasts_.begin(), broadcasts_.end(), destination) != broadcasts_.end();
}

void probe_session::handle(std::string_view line, const probe_clock& now) {
    const parsed_request parsed = parse_request(line);
    if (parsed.cancel) {
        // Its client has stopped waiting: the probe gets no answer and frees its place.
        std::erase_if(pending_, [&](const probe_in_flight& p) { return p.id == *parsed.cancel; });
        return;
    }
    if (!parsed.request) {
        output_ += format_refusal(parsed.refusal);
        return;
    }
    const probe_request& request = *parsed.request;
    const bool v6 = request.destination.is_v6();
    if (!v6 && interface_broadcast(request.destination.network_order(), now.steady_ns)) {
        output_ += format_refusal({request.id, request_error::broadcast});
        return;
    }
    // The in-flight limit first, so that a refused request costs no budget.
    if (pending_.size() >= max_probes_in_flight || !budget_.take(now.steady_ns)) {
        output_ += format_refusal({request.id, request_error::busy});
        return;
    }
    probe_in_flight sent{request.id,   {},          {},
                         std::nullopt, now.wall_ns, now.steady_ns + std::int64_t{request.timeout_ms} * ns_per_ms};
    int error = 0;
    if (request.method != probe_method::icmp) {
        flow_key key;
        error = send_flow_probe(request, key);
        sent.flow = key;
    } else if (v6) {
        sent.key6 = {request.destination, identifier_, sequence_++};
        const auto packet = build_echo6_request(sent.key6.identifier, sent.key6.sequence);
        error = network_.send6(packet.data(), packet.size(), request.destination, request.scope_id, request.ttl,
                               request.tos);
    } else {
        sent.key = {request.destination.network_order(), identifier_, sequence_++};
        const auto packet = build_echo_request(sent.key.identifier, sent.key.sequence);
        error = network_.send(packet.data(), packet.size(), sent.key.destination, request.ttl, request.tos);
    }
    if (error != 0) {
        probe_reply reply;
        reply.kind = reply_kind::send_error;
        reply.error = error;
        answer(request.id, reply);
        return;
    }
    pending_.push_back(sent);
}

int probe_session::send_flow_probe(const probe_request& request, flow_key& key) {
    // UDP and TCP probes are built for IPv4 only (the parser refuses the others).
    if (request.destination.is_v6()) return EAFNOSUPPORT;
    key.method = request.method;
    key.destination = request.destination.network_order();
    key.destination_port = static_cast<std::uint16_t>(request.port);
    if (const int error = network_.source_for(key.destination, key.source)) return error;
    if (const int error = network_.flow_port(request.method, request.flow, key.source_port)) return error;
    // The tag tells the probes of a flow apart; a UDP checksum cannot carry 0 or 0xffff.
    if (request.method == probe_method::udp)
        while ((tag_ & 0xffff) == 0 || (tag_ & 0xffff) == 0xffff) ++tag_;
    key.tag = tag_++;
    if (request.method == probe_method::udp) {
        const auto packet = build_udp_probe(key);
        return network_.send_segment(protocol_udp, packet.data(), packet.size(), key.destination, request.ttl,
                                     request.tos);
    }
    const auto packet = build_tcp_probe(key);
    return network_.send_segment(protocol_tcp, packet.data(), packet.size(), key.destination, request.ttl, request.tos);
}

template <typename Parse>
void probe_session::answer_first(const Parse& parse, std::int64_t received_wall_ns) {
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        const auto got = parse(*it);
        if (!got) continue;
        probe_reply reply;
        reply.kind = got->kind;
        reply.address = ip_address::from_network_order(got->from);
        reply.icmp_code = got->code;
        // A stamp from before the send (a clock step) counts as no time at all.
        reply.rtt_us = received_wall_ns > it->sent_wall_ns ? (received_wall_ns - it->sent_wall_ns) / 1000 : 0;
        answer(it->id, reply);
        pending_.erase(it);
        return;
    }
}

void probe_session::take_datagram(const std::uint8_t* data, std::size_t size, std::int64_t received_wall_ns) {
    answer_first(
        [&](const probe_in_flight& p) -> std::optional<icmp_answer> {
            if (p.key6.destination.is_v6()) return std::nullopt; // answered through the ICMPv6 socket
            return p.flow ? parse_flow_error(data, size, *p.flow)
                          : parse_icmp_reply(data, size, p.key, icmp_framing::ip_header, 0);
        },
        received_wall_ns);
}

void probe_session::take_tcp_segment(const std::uint8_t* data, std::size_t size, std::int64_t received_wall_ns) {
    answer_first(
        [&](const probe_in_flight& p) {
            return p.flow ? parse_tcp_answer(data, size, *p.flow) : std::optional<icmp_answer>();
        },
        received_wall_ns);
}

void probe_session::take_datagram6(const std::uint8_t* data, std::size_t size, const ip_address& sender,
                                   std::int64_t received_wall_ns) {
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (!it->key6.destination.is_v6()) continue;
        const auto got = parse_icmp6_reply(data, size, it->key6, sender);
        // A send error comes only from a datagram socket's error queue.
        if (!got || got->kind == icmp6_kind::send_error) continue;
        probe_reply reply;
        reply.kind = got->kind == icmp6_kind::echo_reply      ? reply_kind::echo_reply
                     : got->kind == icmp6_kind::time_exceeded ? reply_kind::time_exceeded
                                                              : reply_kind::unreachable;
        reply.address = got->from;
        // A packet too big carries no code of an unreachable's.
        reply.icmp_code = got->kind == icmp6_kind::packet_too_big ? 0 : got->code;
        reply.rtt_us = received_wall_ns > it->sent_wall_ns ? (received_wall_ns - it->sent_wall_ns) / 1000 : 0;
        answer(it->id, reply);
        pending_.erase(it);
        return;
    }
}
void probe_session::expire(std::int64_t now_ns) {
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->deadline_ns <= now_ns) {
            answer(it->id, probe_reply{}); // a timeout
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
}

int probe_session::wait_ms(std::int64_t now_ns) const {
    if (pending_.empty()) return -1;
    std::int64_t nearest = pending_.front().deadline_ns;
    for (const auto& p : pending_) nearest = std::min(nearest, p.deadline_ns);
    const std::int64_t left = nearest - now_ns;
    return left <= 0 ? 0 : static_cast<int>((left + ns_per_ms - 1) / ns_per_ms);
}

int serve_probes(int in, int out, probe_network& network) {
    probe_session session(network, random_u16(), random_u16(), steady_ns());
    // At most this many datagrams a round: the raw socket sees every ICMP message the host
    // gets, and under a flood of them the loop must still reach the deadlines, the requests
    // and the answers waiting to be written. poll() reports at once what is left.
    constexpr int max_replies_a_round = 64;
    for (;;) {
        pollfd fds[4] = {
            {network.fd(), POLLIN, 0}, {in, POLLIN, 0}, {network.fd6(), POLLIN, 0}, {network.tcp_fd(), POLLIN, 0}};
        if (poll(fds, 4, session.wait_ms(steady_ns())) < 0 && errno != EINTR) return 1;
        // Replies first, so that one arriving with its deadline still counts.
        if (fds[0].revents & POLLIN) {
            for (int round = 0; round < max_replies_a_round; ++round) {
                datagram_buffer buffer;
                const ssize_t size = network.receive(buffer);
                if (size < 0) break; // EAGAIN: nothing left
                session.take_datagram(buffer.data.data(), static_cast<std::size_t>(size), received_at(buffer.message));
            }
        }
        if (fds[2].revents & POLLIN) {
            for (int round = 0; round < max_replies_a_round; ++round) {
                datagram6_buffer buffer;
                const ssize_t size = network.receive6(buffer);
                if (size < 0) break;
                if (buffer.message.msg_namelen < sizeof(sockaddr_in6) || buffer.from.sin6_family != AF_INET6) continue;
                std::array<std::uint8_t, 16> sender{};
                std::memcpy(sender.data(), &buffer.from.sin6_addr, sender.size());
                session.take_datagram6(buffer.data.data(), static_cast<std::size_t>(size),
                                       ip_address::from_bytes(sender), received_at(buffer.message));
            }
        }
        // The raw TCP socket sees every segment the host gets; the same bound per round.
        if (fds[3].revents & POLLIN) {
            for (int round = 0; round < max_replies_a_round; ++round) {
                datagram_buffer buffer;
                const ssize_t size = network.receive_tcp(buffer);
                if (size < 0) break;
                session.take_tcp_segment(buffer.data.data(), static_cast<std::size_t>(size),
                                         received_at(buffer.message));
            }
        }
        session.expire(steady_ns());
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            char chunk[4096];
            const ssize_t n = read(in, chunk, sizeof chunk);
            if (n < 0 && errno != EINTR && errno != EAGAIN) return 1;
            if (n == 0) return write_all(out, session.output()) ? 0 : 1;
            if (n > 0) session.take_requests(std::string_view(chunk, static_cast<std::size_t>(n)), clock_now());
        }
        if (!write_all(out, session.output())) return 1;
    }
}

int serve_probes(int in, int out, int raw, int raw6, int raw_udp, int raw_tcp) {
    raw_icmp_network network(raw, raw6, raw_udp, raw_tcp);
    return serve_probes(in, out, network);
}

int open_raw_probe_socket(int protocol) {
    const int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, protocol);
    if (fd < 0) return -1;
    if (protocol == IPPROTO_UDP) {
        // It only sends: the answers to UDP probes are ICMP. A filter that keeps nothing
        // spares it a copy of every UDP datagram the host receives.
        sock_filter drop_all{BPF_RET | BPF_K, 0, 0, 0};
        const sock_fprog program{1, &drop_all};
        (void)setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
    } else {
        ask_for_timestamps(fd);
    }
    return fd;
}

} // namespace hop
