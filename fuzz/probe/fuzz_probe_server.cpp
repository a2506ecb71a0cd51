// Drives the probe helper's request loop as a whole over a stand-in network: the input is a
// script of request bytes, received datagrams, clock steps and network changes. Whatever the
// client sends, the helper must write only lines of its protocol, answer only probes it sent,
// never send to a destination it refuses, and keep to the in-flight limit and the budget.
// The same request bytes are then served by serve_probes itself, from a file to a file.
//
// Script: a tag byte, then by tag % 4
//   0  LEN(1) BYTES      request bytes from the client
//   1  LEN(2) BYTES      a datagram from the network (an IPv4 packet), read from the ICMP
//                        socket and then from the TCP one, and the same bytes as an ICMPv6
//                        message from 2001:db8::1
//   2  MS(2)             the clocks move on, deadlines come
//   3  ERRNO(1) B(1)     the network's send result from now on (0 sends), and whether the
//                        interfaces' broadcast address is 192.0.2.255 (B odd) or none

#include <arpa/inet.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/icmp_socket_io.h"
#include "probe/probe_protocol.h"
#include "probe/probe_server.h"

namespace {

constexpr std::uint16_t identifier = 0x1234;
constexpr std::uint16_t first_sequence = 1;
constexpr std::int64_t ms = 1000000;
constexpr std::int64_t start_ns = 1000 * ms;
const std::uint32_t subnet_broadcast = htonl(0xc00002ffu); // 192.0.2.255
const hop::ip_address sender6 = hop::ip_address::from_groups({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1});

std::uint8_t first_octet(std::uint32_t address) {
    std::uint8_t octets[4];
    std::memcpy(octets, &address, sizeof octets);
    return octets[0];
}

class stand_in_network final : public hop::probe_network {
public:
    int fd() const override { return -1; }
    int send(const std::uint8_t*, std::size_t size, std::uint32_t destination, int ttl, int tos) override {
        if (size != hop::echo_request_size) __builtin_trap();
        return count(destination, ttl, tos);
    }
    // Only the helper's own UDP and TCP probes go out, to a destination it takes.
    int send_segment(std::uint8_t protocol, const std::uint8_t*, std::size_t size, std::uint32_t destination, int ttl,
                     int tos) override {
        if (!(protocol == hop::protocol_udp && size == hop::udp_probe_size) &&
            !(protocol == hop::protocol_tcp && size == hop::tcp_probe_size))
            __builtin_trap();
        return count(destination, ttl, tos);
    }
    int source_for(std::uint32_t, std::uint32_t& source) override {
        source = htonl(0xc0000201u); // 192.0.2.1
        return 0;
    }
    int flow_port(hop::probe_method method, int flow, std::uint16_t& port) override {
        if (flow < 0 || flow >= hop::max_flows || method == hop::probe_method::icmp) __builtin_trap();
        port = static_cast<std::uint16_t>(40000 + flow);
        return 0;
    }
    int count(std::uint32_t destination, int ttl, int tos) {
        const std::uint8_t first = first_octet(destination);
        if (destination == 0xffffffffu || (first >= 224 && first <= 239) || first == 0 ||
            (told_broadcast && destination == subnet_broadcast) || ttl < 1 || ttl > 255 || tos < 0 || tos > 255)
            __builtin_trap();
        ++sent;
        return send_error;
    }
    int send6(const std::uint8_t*, std::size_t, const hop::ip_address& destination, std::uint32_t scope_id,
              int hop_limit, int traffic_class) override {
        if (!destination.is_v6() || destination.bytes()[0] == 0xff || destination.is_unspecified() ||
            destination.is_v4_mapped() || (destination.is_link_local() && scope_id == 0) || hop_limit < 1 ||
            hop_limit > 255 || traffic_class < 0 || traffic_class > 255)
            __builtin_trap();
        ++sent;
        return send_error;
    }
    ssize_t receive(hop::datagram_buffer&) override {
        errno = EAGAIN;
        return -1;
    }
    std::vector<std::uint32_t> broadcast_addresses() override {
        told_broadcast = with_broadcast;
        return with_broadcast ? std::vector<std::uint32_t>{subnet_broadcast} : std::vector<std::uint32_t>{};
    }

    int sent = 0;
    int send_error = 0;
    bool with_broadcast = true;
    // What the helper was last told: it may go on a second with what it knows.
    bool told_broadcast = false;
};

// Every line the helper wrote is an answer or a refusal, and every answer is of an ID that
// was asked for.
void check_output(std::string_view out, const std::set<std::uint32_t>& asked) {
    while (!out.empty()) {
        const std::size_t end = out.find('\n');
        if (end == std::string_view::npos) __builtin_trap();
        const auto line = hop::parse_helper_line(out.substr(0, end));
        if (!line) __builtin_trap();
        if (line->what == hop::helper_line::type::answer && !asked.count(line->answer.id)) __builtin_trap();
        if (line->what != hop::helper_line::type::answer && line->what != hop::helper_line::type::refusal)
            __builtin_trap();
        out.remove_prefix(end + 1);
    }
}

// The IDs of the probe lines in `bytes` (loosely: a refused one may be among them).
void note_ids(std::string_view bytes, std::set<std::uint32_t>& asked) {
    for (std::size_t at = 0; (at = bytes.find("probe ", at)) != std::string_view::npos;) {
        at += 6;
        std::uint32_t id = 0;
        std::size_t digits = 0;
        while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9' && digits < 11) {
            id = id * 10 + static_cast<std::uint32_t>(bytes[at++] - '0');
            ++digits;
        }
        if (digits > 0) asked.insert(id);
    }
}

// serve_probes over a file of the request bytes, writing to a file.
void serve_from_file(const std::string& requests) {
    const int in = memfd_create("requests", MFD_CLOEXEC);
    const int out = memfd_create("answers", MFD_CLOEXEC);
    if (in < 0 || out < 0) __builtin_trap();
    if (!requests.empty() && write(in, requests.data(), requests.size()) != static_cast<ssize_t>(requests.size()))
        __builtin_trap();
    lseek(in, 0, SEEK_SET);
    stand_in_network network;
    const std::int64_t started = hop::steady_ns();
    if (hop::serve_probes(in, out, network) != 0) __builtin_trap();
    const std::int64_t took = hop::steady_ns() - started;
    const off_t size = lseek(out, 0, SEEK_CUR);
    std::string written(static_cast<std::size_t>(size), '\0');
    if (size > 0 && pread(out, written.data(), written.size(), 0) != size) __builtin_trap();
    std::set<std::uint32_t> asked;
    note_ids(requests, asked);
    check_output(written, asked);
    if (network.sent > hop::probe_burst + 1 + took / (1000 * ms / hop::probe_rate_per_second)) __builtin_trap();
    close(in);
    close(out);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    stand_in_network network;
    hop::probe_session session(network, identifier, first_sequence, start_ns);
    std::int64_t now = start_ns;
    std::set<std::uint32_t> asked;
    std::string requests;
    std::size_t at = 0;
    auto byte = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
    while (at < size) {
        switch (byte() % 4) {
        case 0: {
            const std::size_t length = std::min<std::size_t>(byte(), size - at);
            const std::string_view bytes(reinterpret_cast<const char*>(data + at), length);
            at += length;
            requests.append(bytes);
            note_ids(requests, asked); // a line may have come in pieces

            session.take_requests(bytes, {now, now});
            break;
        }
        case 1: {
            std::size_t length = byte();
            length = std::min<std::size_t>(length << 8 | byte(), size - at);
            session.take_datagram(data + at, length, now);
            session.take_datagram6(data + at, length, sender6, now);
            session.take_tcp_segment(data + at, length, now);
            at += length;
            break;
        }
        case 2: {
            std::int64_t step = byte();
            step = step << 8 | byte();
            now += step * ms;
            session.expire(now);
            break;
        }
        case 3:
            network.send_error = byte();
            network.with_broadcast = byte() % 2 == 1;
            break;
        }
        if (session.in_flight() > hop::max_probes_in_flight) __builtin_trap();
        // A bucket of probe_burst that fills at probe_rate_per_second.
        const std::int64_t earned = (now - start_ns) / (1000 * ms / hop::probe_rate_per_second);
        if (network.sent > hop::probe_burst + earned) __builtin_trap();
        check_output(session.output(), asked);
        session.output().clear();
        if (session.wait_ms(now) < -1) __builtin_trap();
    }
    serve_from_file(requests);
    return 0;
}
