#include "probe/probe_server.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/icmp_packet.h"
#include "platform/linux/icmp_socket_io.h"
#include "probe/probe_protocol.h"

namespace hop {

namespace {

// More than a fast trace ever has in flight; beyond it requests are refused as busy, which
// also bounds the work each received datagram costs.
constexpr std::size_t max_in_flight = 256;

std::int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct in_flight {
    std::uint32_t id;
    probe_key key;
    std::int64_t sent_wall_ns;
    std::int64_t deadline_ns; // steady clock
};

class server {
public:
    server(int in, int out, int raw) : in_(in), out_(out), raw_(raw) {
        std::random_device device;
        identifier_ = static_cast<std::uint16_t>(device() ^ static_cast<unsigned>(getpid()));
        sequence_ = static_cast<std::uint16_t>(device());
    }

    int run() {
        for (;;) {
            pollfd fds[2] = {{raw_, POLLIN, 0}, {in_, POLLIN, 0}};
            if (poll(fds, 2, wait_ms()) < 0 && errno != EINTR) return 1;
            // Replies first, so that one arriving with its deadline still counts.
            if (fds[0].revents & POLLIN) read_replies();
            expire();
            if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
                const int status = read_requests();
                if (status >= 0) return flush() ? status : 1;
            }
            if (!flush()) return 1;
        }
    }

private:
    // Until the nearest deadline, rounded up; forever with nothing in flight.
    int wait_ms() const {
        if (pending_.empty()) return -1;
        std::int64_t nearest = pending_.front().deadline_ns;
        for (const auto& p : pending_) nearest = std::min(nearest, p.deadline_ns);
        const std::int64_t left = nearest - steady_ns();
        return left <= 0 ? 0 : static_cast<int>((left + 999999) / 1000000);
    }

    void answer(std::uint32_t id, const probe_reply& reply) { output_ += format_answer({id, reply}); }

    // At most this many datagrams a round: the raw socket sees every ICMP message the host
    // gets, and under a flood of them the loop must still reach the deadlines, the requests
    // and the answers waiting to be written. poll() reports at once what is left.
    static constexpr int max_replies_a_round = 64;

    void read_replies() {
        for (int round = 0; round < max_replies_a_round; ++round) {
            datagram_buffer in;
            const ssize_t size = recvmsg(raw_, &in.message, MSG_DONTWAIT);
            if (size < 0) {
                if (errno == EINTR) continue;
                return; // EAGAIN: nothing left
            }
            for (auto it = pending_.begin(); it != pending_.end(); ++it) {
                const auto got = parse_icmp_reply(in.data.data(), static_cast<std::size_t>(size), it->key,
                                                  icmp_framing::ip_header, 0);
                if (!got) continue;
                probe_reply reply;
                reply.kind = got->kind;
                reply.address = got->from;
                reply.icmp_code = got->code;
                const std::int64_t at = received_at(in.message);
                // A stamp from before the send (a clock step) counts as no time at all.
                reply.rtt_us = at > it->sent_wall_ns ? (at - it->sent_wall_ns) / 1000 : 0;
                answer(it->id, reply);
                pending_.erase(it);
                break;
            }
        }
    }

    void expire() {
        const std::int64_t now = steady_ns();
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (it->deadline_ns <= now) {
                answer(it->id, probe_reply{}); // a timeout
                it = pending_.erase(it);
            } else {
                ++it;
            }
        }
    }

    // -1 while `in` stays open; otherwise the exit status.
    int read_requests() {
        char chunk[4096];
        const ssize_t n = read(in_, chunk, sizeof chunk);
        if (n < 0) return errno == EINTR || errno == EAGAIN ? -1 : 1;
        if (n == 0) return 0;
        for (const char c : std::string_view(chunk, static_cast<std::size_t>(n))) {
            if (c != '\n') {
                // Only the first max_line_length bytes of a line are kept: enough for the
                // parser to refuse it as too long, naming its ID.
                if (line_.size() < max_line_length) line_.push_back(c);
                continue;
            }
            handle(line_);
            line_.clear();
        }
        return -1;
    }

    void handle(std::string_view line) {
        const parsed_request parsed = parse_request(line);
        if (!parsed.request) {
            output_ += format_refusal(parsed.refusal);
            return;
        }
        const probe_request& request = *parsed.request;
        if (pending_.size() >= max_in_flight) {
            output_ += format_refusal({request.id, request_error::busy});
            return;
        }
        const probe_key key{request.destination, identifier_, sequence_++};
        probe_reply reply;
        reply.kind = reply_kind::send_error;
        if (setsockopt(raw_, IPPROTO_IP, IP_TTL, &request.ttl, sizeof request.ttl) != 0 ||
            setsockopt(raw_, IPPROTO_IP, IP_TOS, &request.tos, sizeof request.tos) != 0) {
            reply.error = errno;
            answer(request.id, reply);
            return;
        }
        const auto packet = build_echo_request(key.identifier, key.sequence);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = key.destination;
        const std::int64_t sent = wall_ns();
        ssize_t sent_bytes;
        do {
            sent_bytes =
                sendto(raw_, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        } while (sent_bytes < 0 && errno == EINTR);
        if (sent_bytes < 0) {
            reply.error = errno;
            answer(request.id, reply);
            return;
        }
        pending_.push_back({request.id, key, sent, steady_ns() + std::int64_t{request.timeout_ms} * 1000000});
    }

    bool flush() {
        std::size_t done = 0;
        while (done < output_.size()) {
            const ssize_t n = write(out_, output_.data() + done, output_.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        output_.clear();
        return true;
    }

    int in_, out_, raw_;
    std::uint16_t identifier_;
    std::uint16_t sequence_;
    std::vector<in_flight> pending_;
    std::string line_;
    std::string output_;
};

} // namespace

int serve_probes(int in, int out, int raw) { return server(in, out, raw).run(); }

} // namespace hop
