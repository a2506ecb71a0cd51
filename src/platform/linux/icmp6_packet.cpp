/*
 * Builds ICMPv6 echo requests and decides whether a received message or a queued socket error
 * answers a given probe. The functions keep no state: the caller passes the probe's key, and both
 * parsers compare it through is_our_echo(), with the echo reply itself or with the request that an
 * error quotes. What does not match gives no answer, so the caller can go on waiting.
 */
#include "platform/linux/icmp6_packet.h"

#include <algorithm>

#include "base/byte_order.h"
#include "platform/linux/icmp_packet.h"

namespace hop {

namespace {

constexpr std::uint8_t next_header_icmp6 = 58;

ip_address read_address6(const std::uint8_t* p) {
    std::array<std::uint8_t, 16> bytes{};
    std::copy(p, p + 16, bytes.begin());
    return ip_address::from_bytes(bytes);
}

// Reads the first eight bytes, so callers check the size first. The checksum in bytes 2 and 3 is
// not compared.
bool is_our_echo(const std::uint8_t* icmp, std::uint8_t type, const probe6_key& key) {
    return icmp[0] == type && icmp[1] == 0 && read_be16(icmp + 4) == key.identifier &&
           read_be16(icmp + 6) == key.sequence;
}

bool is_error_type(std::uint8_t type) {
    return type == icmp6_type_unreachable || type == icmp6_type_packet_too_big || type == icmp6_type_time_exceeded;
}

// Anything that is not one of the first two counts as unreachable, so the type must have passed
// is_error_type() before.
icmp6_kind error_kind(std::uint8_t type) {
    if (type == icmp6_type_time_exceeded) return icmp6_kind::time_exceeded;
    if (type == icmp6_type_packet_too_big) return icmp6_kind::packet_too_big;
    return icmp6_kind::unreachable;
}

} // namespace

// The checksum bytes 2 and 3 stay 0. A payload longer than max_echo6_payload is cut, and a null
// one gives a bare header.
std::vector<std::uint8_t> build_echo6_request(std::uint16_t identifier, std::uint16_t sequence,
                                              const std::uint8_t* payload, std::size_t payload_size) {
    if (payload == nullptr) payload_size = 0;
    payload_size = std::min(payload_size, max_echo6_payload);
    std::vector<std::uint8_t> packet(icmp6_header_size + payload_size, 0);
    packet[0] = icmp6_type_echo_request;
    // Network byte order: identifier 0x1234 becomes 0x12, 0x34.
    packet[4] = static_cast<std::uint8_t>(identifier >> 8);
    packet[5] = static_cast<std::uint8_t>(identifier & 0xff);
    packet[6] = static_cast<std::uint8_t>(sequence >> 8);
    packet[7] = static_cast<std::uint8_t>(sequence & 0xff);
    for (std::size_t i = 0; i < payload_size; ++i) packet[icmp6_header_size + i] = payload[i];
    return packet;
}

std::uint16_t icmp6_checksum(const ip_address& source, const ip_address& destination, const std::uint8_t* message,
                             std::size_t size) {
    // Pseudo-header: source, destination, upper-layer length (32 bits), three zero bytes,
    // next header. Summed with the message as one buffer so an odd message length pads right.
    std::vector<std::uint8_t> sum_over;
    // 40 is the pseudo-header: 16 + 16 address bytes, 4 of length, 3 zeros and the next header. A
    // 12-byte message makes 52 bytes to sum.
    sum_over.reserve(40 + size);
    const std::array<std::uint8_t, 16> s = source.bytes(), d = destination.bytes();
    sum_over.insert(sum_over.end(), s.begin(), s.end());
    sum_over.insert(sum_over.end(), d.begin(), d.end());
    const auto length = static_cast<std::uint32_t>(size);
    sum_over.push_back(static_cast<std::uint8_t>(length >> 24));
    sum_over.push_back(static_cast<std::uint8_t>(length >> 16));
    sum_over.push_back(static_cast<std::uint8_t>(length >> 8));
    sum_over.push_back(static_cast<std::uint8_t>(length));
    sum_over.insert(sum_over.end(), {0, 0, 0, next_header_icmp6});
    if (message != nullptr) sum_over.insert(sum_over.end(), message, message + size);
    return internet_checksum(sum_over.data(), sum_over.size());
}

// `data` starts at the ICMPv6 header, without an IPv6 header before it, which is why the sender
// comes as an argument.
std::optional<icmp6_answer> parse_icmp6_reply(const std::uint8_t* data, std::size_t size, const probe6_key& key,
                                              const ip_address& sender) {
    if (data == nullptr || size < icmp6_header_size || !key.destination.is_v6() || !sender.is_v6()) return std::nullopt;
    const std::uint8_t type = data[0];
    if (type == icmp6_type_echo_reply) {
        // An echo reply must come from the probed address itself. An error may come from any
        // router, so below the quoted destination is compared instead of the sender.
        if (sender != key.destination || !is_our_echo(data, icmp6_type_echo_reply, key)) return std::nullopt;
        return icmp6_answer{icmp6_kind::echo_reply, sender, 0, 0, 0};
    }
    if (!is_error_type(type)) return std::nullopt;

    // The error quotes as much of the packet that caused it as fits the minimum MTU: our
    // IPv6 header and at least the eight bytes of the echo request's header.
    const std::uint8_t* quote = data + icmp6_header_size;
    const std::size_t quote_size = size - icmp6_header_size;
    // With a 40-byte IPv6 header and the 8-byte echo header, the quote needs 48 bytes; this check
    // covers every read from it below.
    if (quote_size < ip6_header_size + icmp6_header_size) return std::nullopt;
    // The echo header must follow the IPv6 header directly; a quote with an extension header
    // between them is not matched.
    if ((quote[0] >> 4) != 6 || quote[6] != next_header_icmp6) return std::nullopt;
    // Bytes 24 to 39 of an IPv6 header hold the destination.
    if (read_address6(quote + 24) != key.destination) return std::nullopt;
    if (!is_our_echo(quote + ip6_header_size, icmp6_type_echo_request, key)) return std::nullopt;
    icmp6_answer answer{error_kind(type), sender, data[1], 0, 0};
    // Bytes 4 to 7 carry the MTU in this type alone: 00 00 05 00 is 1280. For the other errors it
    // stays 0.
    if (type == icmp6_type_packet_too_big) answer.mtu = read_be32(data + 4);
    return answer;
}

// Here `quoted` starts at our echo request's header, with no IPv6 header before it, so the
// destination is taken from `error`.
std::optional<icmp6_answer> parse_queued_error6(const std::uint8_t* quoted, std::size_t size,
                                                const queued_error6& error, const probe6_key& key) {
    if (quoted == nullptr || size < icmp6_header_size || !key.destination.is_v6()) return std::nullopt;
    if (error.original_destination != key.destination || !is_our_echo(quoted, icmp6_type_echo_request, key))
        return std::nullopt;
    // A local error comes from this host, so the answer names no address and carries the errno; an
    // errno of 0 or less gives no answer.
    if (error.origin == origin_local6) {
        if (error.error <= 0) return std::nullopt;
        return icmp6_answer{icmp6_kind::send_error, ip_address{}, 0, 0, error.error};
    }
    // The offender is optional and is dereferenced below, so it must be checked first.
    if (error.origin != origin_icmp6 || !error.offender || !error.offender->is_v6() || !is_error_type(error.type))
        return std::nullopt;
    icmp6_answer answer{error_kind(error.type), *error.offender, error.code, 0, 0};
    if (error.type == icmp6_type_packet_too_big) answer.mtu = error.info;
    return answer;
}

} // namespace hop
