#include "platform/linux/flow_packet.h"

#include <cstring>

#include "base/byte_order.h"
#include "platform/linux/icmp_extensions.h"

namespace hop {

namespace {

constexpr std::uint8_t type_unreachable = 3;
constexpr std::uint8_t type_time_exceeded = 11;
constexpr std::uint8_t protocol_icmp = 1;
constexpr std::size_t min_ip_header = 20;
constexpr std::size_t icmp_header = 8;
constexpr std::size_t quoted_transport = 8; // what every ICMP error quotes past the IPv4 header
constexpr std::size_t tcp_min_header = 20;
constexpr std::uint8_t tcp_fin = 0x01;
constexpr std::uint8_t tcp_syn = 0x02;
constexpr std::uint8_t tcp_rst = 0x04;
constexpr std::uint8_t tcp_ack = 0x10;
constexpr std::uint16_t probe_mss = 1460;

std::uint32_t read_address(const std::uint8_t* p) {
    std::uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

void put16(std::uint8_t* p, std::uint32_t value) {
    p[0] = static_cast<std::uint8_t>(value >> 8);
    p[1] = static_cast<std::uint8_t>(value & 0xff);
}

void put32(std::uint8_t* p, std::uint32_t value) {
    put16(p, value >> 16);
    put16(p + 2, value & 0xffff);
}

// The one's complement sum of `size` bytes as 16-bit words, not yet folded.
std::uint32_t add_words(std::uint32_t sum, const std::uint8_t* data, std::size_t size) {
    std::size_t i = 0;
    for (; i + 1 < size; i += 2) sum += read_be16(data + i);
    if (i < size) sum += static_cast<std::uint32_t>(data[i]) << 8;
    return sum;
}

std::uint16_t fold(std::uint32_t sum) {
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<std::uint16_t>(sum);
}

std::uint32_t add_pseudo_header(std::uint32_t source, std::uint32_t destination, std::uint8_t protocol,
                                std::size_t size) {
    std::uint8_t pseudo[12];
    std::memcpy(pseudo, &source, 4);
    std::memcpy(pseudo + 4, &destination, 4);
    pseudo[8] = 0;
    pseudo[9] = protocol;
    put16(pseudo + 10, static_cast<std::uint32_t>(size));
    return add_words(0, pseudo, sizeof pseudo);
}

// The IPv4 header length at `p` (0 when `size` bytes hold no valid one) and the end of the
// datagram: its total length, or `size` when fewer bytes came.
bool ip_bounds(const std::uint8_t* p, std::size_t size, std::size_t& header, std::size_t& end) {
    if (size < min_ip_header || (p[0] >> 4) != 4) return false;
    header = static_cast<std::size_t>(p[0] & 0x0f) * 4;
    if (header < min_ip_header || header > size) return false;
    const std::size_t total = read_be16(p + 2);
    if (total < header) return false;
    end = total < size ? total : size;
    return true;
}

std::uint16_t udp_tag(std::uint32_t tag) {
    const std::uint16_t value = static_cast<std::uint16_t>(tag);
    return value == 0 || value == 0xffff ? 1 : value;
}

} // namespace

std::uint16_t transport_checksum(std::uint32_t source, std::uint32_t destination, std::uint8_t protocol,
                                 const std::uint8_t* segment, std::size_t size) {
    const std::uint32_t sum = add_words(add_pseudo_header(source, destination, protocol, size), segment, size);
    return static_cast<std::uint16_t>(~fold(sum) & 0xffff);
}

std::array<std::uint8_t, udp_probe_size> build_udp_probe(const flow_key& key) {
    std::array<std::uint8_t, udp_probe_size> packet{};
    put16(packet.data(), key.source_port);
    put16(packet.data() + 2, key.destination_port);
    put16(packet.data() + 4, udp_probe_size);
    // With checksum and payload 0 the segment sums to `partial`; a payload word P makes the
    // sum partial + P, whose complement is the checksum. For the checksum to be the tag the
    // sum must be ~tag, so P = ~tag - partial in one's complement arithmetic.
    const std::uint16_t tag = udp_tag(key.tag);
    const std::uint16_t partial =
        fold(add_words(add_pseudo_header(key.source, key.destination, protocol_udp, udp_probe_size), packet.data(), 8));
    const std::uint16_t payload =
        fold(static_cast<std::uint32_t>(static_cast<std::uint16_t>(~tag)) + static_cast<std::uint16_t>(~partial));
    put16(packet.data() + 8, payload);
    put16(packet.data() + 6, tag);
    return packet;
}

std::array<std::uint8_t, tcp_probe_size> build_tcp_probe(const flow_key& key) {
    std::array<std::uint8_t, tcp_probe_size> packet{};
    put16(packet.data(), key.source_port);
    put16(packet.data() + 2, key.destination_port);
    put32(packet.data() + 4, key.tag); // the sequence number
    // The acknowledgement number stays 0.
    packet[12] = static_cast<std::uint8_t>((tcp_probe_size / 4) << 4);
    packet[13] = tcp_syn;
    put16(packet.data() + 14, 64240); // the window
    // Checksum (16) and urgent pointer (18) are 0 until the checksum is filled in.
    packet[20] = 2; // MSS
    packet[21] = 4;
    put16(packet.data() + 22, probe_mss);
    put16(packet.data() + 16,
          transport_checksum(key.source, key.destination, protocol_tcp, packet.data(), packet.size()));
    return packet;
}

std::optional<icmp_answer> parse_flow_error(const std::uint8_t* data, std::size_t size, const flow_key& key) {
    std::size_t header = 0;
    std::size_t end = 0;
    if (data == nullptr || !ip_bounds(data, size, header, end) || data[9] != protocol_icmp) return std::nullopt;
    const std::uint8_t* icmp = data + header;
    const std::size_t icmp_size = end - header;
    if (icmp_size < icmp_header) return std::nullopt;
    const std::uint8_t type = icmp[0];
    if (type != type_time_exceeded && type != type_unreachable) return std::nullopt;

    // The quoted datagram: its IPv4 header and at least eight bytes past it. Its total length
    // is that of our probe, not of the quote, so only the header's own length bounds it.
    const std::uint8_t* quote = icmp + icmp_header;
    const std::size_t quote_size = icmp_size - icmp_header;
    if (quote_size < min_ip_header || (quote[0] >> 4) != 4) return std::nullopt;
    const std::size_t quoted_header = static_cast<std::size_t>(quote[0] & 0x0f) * 4;
    if (quoted_header < min_ip_header || quote_size < quoted_header + quoted_transport) return std::nullopt;
    const std::uint8_t protocol = key.method == probe_method::tcp ? protocol_tcp : protocol_udp;
    if (quote[9] != protocol || read_address(quote + 16) != key.destination) return std::nullopt;

    const std::uint8_t* transport = quote + quoted_header;
    if (read_be16(transport) != key.source_port || read_be16(transport + 2) != key.destination_port)
        return std::nullopt;
    if (key.method == probe_method::tcp) {
        if (read_be32(transport + 4) != key.tag) return std::nullopt;
    } else if (read_be16(transport + 6) != udp_tag(key.tag)) {
        return std::nullopt;
    }
    const answer_kind kind = type == type_time_exceeded ? answer_kind::time_exceeded : answer_kind::unreachable;
    icmp_answer answer{kind, read_address(data + 12), icmp[1], 0};
    if (const auto extensions = parse_icmp_extensions(icmp, icmp_size))
        answer.extensions = to_reply_extensions(*extensions);
    return answer;
}

std::optional<icmp_answer> parse_tcp_answer(const std::uint8_t* data, std::size_t size, const flow_key& key) {
    std::size_t header = 0;
    std::size_t end = 0;
    if (data == nullptr || key.method != probe_method::tcp || !ip_bounds(data, size, header, end) ||
        data[9] != protocol_tcp)
        return std::nullopt;
    if (end - header < tcp_min_header) return std::nullopt;
    if (read_address(data + 12) != key.destination) return std::nullopt;
    const std::uint8_t* tcp = data + header;
    if (read_be16(tcp) != key.destination_port || read_be16(tcp + 2) != key.source_port) return std::nullopt;
    const std::uint8_t flags = tcp[13];
    // The answer acknowledges our SYN: its acknowledgement number is our sequence number + 1.
    if (!(flags & tcp_ack) || read_be32(tcp + 8) != key.tag + 1u) return std::nullopt;
    const bool syn_ack = (flags & (tcp_syn | tcp_rst | tcp_fin)) == tcp_syn;
    const bool reset = (flags & tcp_rst) != 0;
    if (!syn_ack && !reset) return std::nullopt;
    return icmp_answer{answer_kind::echo_reply, key.destination, static_cast<std::uint8_t>(reset ? 1 : 0), 0};
}

} // namespace hop
