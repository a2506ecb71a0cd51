// Feeds arbitrary bytes to the UDP and TCP probes' reply parsers. The first byte picks the
// path:
//   0  a raw ICMP socket's datagram read for a UDP probe
//   1  the same for a TCP probe
//   2  a raw TCP socket's segment read for a TCP probe
//   3  a probe built from the bytes that follow (source, destination, ports, tag: 16 bytes,
//      the last bit of the first byte choosing TCP), which must carry its tag with a valid
//      checksum and be matched by an error quoting it, and by nothing quoting another tag
// The probes looked for in 0 to 2 are fixed, so seeds can quote them.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/linux/flow_packet.h"

namespace {

std::uint32_t read_u32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::uint16_t read_be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

const std::uint8_t client[4] = {192, 0, 2, 1};
const std::uint8_t destination[4] = {203, 0, 113, 2};
const hop::flow_key udp_key{hop::probe_method::udp, read_u32(client), read_u32(destination), 40001, 33434, 0x1234};
const hop::flow_key tcp_key{hop::probe_method::tcp, read_u32(client), read_u32(destination), 40002, 443, 0x89abcdef};

// An IPv4 header from `from` to `to` of protocol `protocol` in front of `payload`.
std::vector<std::uint8_t> ipv4(std::uint32_t from, std::uint32_t to, std::uint8_t protocol,
                               const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> b(20, 0);
    b[0] = 0x45;
    const std::size_t total = 20 + payload.size();
    b[2] = static_cast<std::uint8_t>(total >> 8);
    b[3] = static_cast<std::uint8_t>(total & 0xff);
    b[8] = 1;
    b[9] = protocol;
    std::memcpy(b.data() + 12, &from, 4);
    std::memcpy(b.data() + 16, &to, 4);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

void check_built(const std::uint8_t* data, std::size_t size) {
    if (size < 16) return;
    hop::flow_key key;
    key.method = (data[0] & 1) ? hop::probe_method::tcp : hop::probe_method::udp;
    key.source = read_u32(data);
    key.destination = read_u32(data + 4);
    key.source_port = read_be16(data + 8);
    key.destination_port = read_be16(data + 10);
    key.tag = read_u32(data + 12);
    const bool tcp = key.method == hop::probe_method::tcp;
    std::vector<std::uint8_t> segment;
    if (tcp) {
        const auto p = hop::build_tcp_probe(key);
        segment.assign(p.begin(), p.end());
    } else {
        const auto p = hop::build_udp_probe(key);
        segment.assign(p.begin(), p.end());
        // A tag a checksum cannot carry as itself is carried as 1.
        const std::uint16_t tag = static_cast<std::uint16_t>(key.tag);
        key.tag = tag == 0 || tag == 0xffff ? 1 : tag;
        if (read_be16(segment.data() + 6) != key.tag) __builtin_trap();
    }
    const std::uint8_t protocol = tcp ? hop::protocol_tcp : hop::protocol_udp;
    if (hop::transport_checksum(key.source, key.destination, protocol, segment.data(), segment.size()) != 0)
        __builtin_trap();
    // A router's time exceeded quoting the probe's header and first eight bytes.
    const std::vector<std::uint8_t> first8(segment.begin(), segment.begin() + 8);
    std::vector<std::uint8_t> error{11, 0, 0, 0, 0, 0, 0, 0};
    const auto quoted = ipv4(key.source, key.destination, protocol, first8);
    error.insert(error.end(), quoted.begin(), quoted.end());
    const std::uint32_t router = 0x0101a8c0;
    const auto datagram = ipv4(router, key.source, 1, error);
    const auto got = hop::parse_flow_error(datagram.data(), datagram.size(), key);
    if (!got || got->kind != hop::answer_kind::time_exceeded || got->from != router) __builtin_trap();
    hop::flow_key other = key;
    other.tag = tcp ? key.tag + 1 : (key.tag == 0xfffe ? 1 : key.tag + 1);
    if (hop::parse_flow_error(datagram.data(), datagram.size(), other)) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t mode = data[0] % 4;
    ++data;
    --size;
    std::optional<hop::icmp_answer> got;
    if (mode == 0) {
        got = hop::parse_flow_error(data, size, udp_key);
    } else if (mode == 1) {
        got = hop::parse_flow_error(data, size, tcp_key);
    } else if (mode == 2) {
        got = hop::parse_tcp_answer(data, size, tcp_key);
        // Only the destination answers a SYN, and only with a SYN-ACK (0) or a RST (1).
        if (got && (got->kind != hop::answer_kind::echo_reply || got->from != tcp_key.destination || got->code > 1))
            __builtin_trap();
    } else {
        check_built(data, size);
        return 0;
    }
    // An error is never an echo reply, and carries no errno.
    if (got && mode < 2 && got->kind != hop::answer_kind::time_exceeded && got->kind != hop::answer_kind::unreachable)
        __builtin_trap();
    if (got && got->error != 0) __builtin_trap();
    return 0;
}
