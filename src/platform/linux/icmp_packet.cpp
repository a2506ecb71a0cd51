/*
 * Builds echo requests and decides whether received bytes answer one particular probe. Bytes read
 * from a socket enter through parse_icmp_reply, which strips an IPv4 header when the framing has
 * one and passes the rest to parse_icmp_message. Entries of the error queue enter through
 * parse_queued_error, which takes type and code from the kernel's summary instead. Both paths
 * match destination, identifier and sequence before they look for router extensions, so an
 * unreadable extension structure leaves the answer standing without them. No state is kept between
 * calls.
 */
#include "platform/linux/icmp_packet.h"

#include <cstring>

#include "base/byte_order.h"
#include "platform/linux/icmp_extensions.h"

namespace hop {

namespace {

constexpr std::uint8_t type_echo_reply = 0;
constexpr std::uint8_t type_unreachable = 3;
constexpr std::uint8_t type_echo_request = 8;
constexpr std::uint8_t type_time_exceeded = 11;
constexpr std::uint8_t protocol_icmp = 1;
constexpr std::size_t min_ip_header = 20;
constexpr std::size_t icmp_header = 8;

// Four bytes as they stand in the packet, i.e. an address in network byte order.
std::uint32_t read_address(const std::uint8_t* p) {
    // Copied, since an address inside a packet need not be aligned for a 32-bit load. No byte
    // swap, so the value compares directly with probe_key::destination.
    std::uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// The length of the IPv4 header at `p`, or 0 when `size` bytes cannot hold a valid one.
std::size_t ip_header_length(const std::uint8_t* p, std::size_t size) {
    if (size < min_ip_header || (p[0] >> 4) != 4) return 0;
    // The low four bits count 32-bit words: 0x45 gives 5 * 4 = 20 bytes, 0x4f gives 60, and 0x44
    // gives 16, which the next line refuses.
    const std::size_t length = static_cast<std::size_t>(p[0] & 0x0f) * 4;
    if (length < min_ip_header || length > size) return 0;
    return length;
}

// Reads eight bytes without a length of its own, so every caller first makes sure that icmp_header
// bytes are there.
bool is_our_echo(const std::uint8_t* icmp, std::uint8_t type, const probe_key& key) {
    return icmp[0] == type && icmp[1] == 0 && read_be16(icmp + 4) == key.identifier &&
           read_be16(icmp + 6) == key.sequence;
}

// An ICMP message of `size` bytes that `sender` sent us.
std::optional<icmp_answer> parse_icmp_message(const std::uint8_t* icmp, std::size_t size, const probe_key& key,
                                              std::uint32_t sender) {
    if (size < icmp_header) return std::nullopt;
    const std::uint8_t type = icmp[0];
    if (type == type_echo_reply) {
        // An echo reply quotes nothing, so the sender's address stands in for the destination
        // check that errors make on their quote.
        if (sender != key.destination || !is_our_echo(icmp, type_echo_reply, key)) return std::nullopt;
        return icmp_answer{answer_kind::echo_reply, sender, 0, 0};
    }
    if (type != type_time_exceeded && type != type_unreachable) return std::nullopt;

    // The error quotes the IPv4 header of the datagram that caused it and at least the
    // first eight bytes after it, which for an echo request hold identifier and sequence.
    const std::uint8_t* quote = icmp + icmp_header;
    const std::size_t quote_size = size - icmp_header;
    const std::size_t quoted_header = ip_header_length(quote, quote_size);
    // The header length is at most quote_size, so the subtraction can't wrap. The shortest error
    // that passes has 8 + 20 + 8 = 36 bytes.
    if (quoted_header == 0 || quote_size - quoted_header < icmp_header) return std::nullopt;
    // Bytes 9 and 16 of the quoted header are its protocol and destination. The sender is not
    // compared, as an error may come from a router on the way.
    if (quote[9] != protocol_icmp || read_address(quote + 16) != key.destination) return std::nullopt;
    if (!is_our_echo(quote + quoted_header, type_echo_request, key)) return std::nullopt;
    const answer_kind kind = type == type_time_exceeded ? answer_kind::time_exceeded : answer_kind::unreachable;
    icmp_answer answer{kind, sender, icmp[1], 0};
    // Takes the whole message, not the quote, because the length field that locates the structure
    // is in the error's own header.
    if (const auto extensions = parse_icmp_extensions(icmp, size)) answer.extensions = to_reply_extensions(*extensions);
    return answer;
}

} // namespace

std::array<std::uint8_t, echo_request_size> build_echo_request(std::uint16_t identifier, std::uint16_t sequence) {
    std::array<std::uint8_t, echo_request_size> packet{
        type_echo_request,
        0,
        0,
        0,
        static_cast<std::uint8_t>(identifier >> 8),
        static_cast<std::uint8_t>(identifier & 0xff),
        static_cast<std::uint8_t>(sequence >> 8),
        static_cast<std::uint8_t>(sequence & 0xff),
    };
    // Summed while the checksum bytes are still 0. Identifier 0x1234 and sequence 1 give 0x0800 +
    // 0x1234 + 0x0001 = 0x1a35, so 0xe5ca is stored, high byte first.
    const std::uint16_t sum = internet_checksum(packet.data(), packet.size());
    packet[2] = static_cast<std::uint8_t>(sum >> 8);
    packet[3] = static_cast<std::uint8_t>(sum & 0xff);
    return packet;
}

std::uint16_t internet_checksum(const std::uint8_t* data, std::size_t size) {
    // Carries gather in the upper half and are folded in at the end. One fold may not do: 0x1ffff
    // becomes 0x10000 and only then 1, hence the loop.
    std::uint32_t sum = 0;
    std::size_t i = 0;
    for (; i + 1 < size; i += 2) sum += read_be16(data + i);
    // An odd last byte counts as the high half of a word whose low half is 0.
    if (i < size) sum += static_cast<std::uint32_t>(data[i]) << 8;
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum & 0xffff);
}

std::optional<icmp_answer> parse_icmp_reply(const std::uint8_t* data, std::size_t size, const probe_key& key,
                                            icmp_framing framing, std::uint32_t sender) {
    if (data == nullptr) return std::nullopt;
    if (framing == icmp_framing::icmp_only) return parse_icmp_message(data, size, key, sender);

    const std::size_t header = ip_header_length(data, size);
    if (header == 0 || data[9] != protocol_icmp) return std::nullopt;
    // Bytes past the datagram's own total length are not part of it.
    const std::size_t total = read_be16(data + 2);
    // Without this test a total length smaller than the header would make end - header wrap to a
    // huge size.
    if (total < header) return std::nullopt;
    // The smaller length wins: 64 bytes received with a total of 56 are parsed up to 56, and a
    // datagram cut short by the buffer only up to what was received.
    const std::size_t end = total < size ? total : size;
    return parse_icmp_message(data + header, end - header, key, read_address(data + 12));
}

std::optional<icmp_answer> parse_queued_error(const std::uint8_t* quoted, std::size_t size, const queued_error& error,
                                              const probe_key& key) {
    if (quoted == nullptr || size < icmp_header) return std::nullopt;
    if (error.origin == origin_local) {
        // A local error has no offender, so the answer's address stays 0 and the errno, which must
        // be positive, says what happened.
        if (error.error <= 0 || error.original_destination != key.destination ||
            !is_our_echo(quoted, type_echo_request, key))
            return std::nullopt;
        return icmp_answer{answer_kind::send_error, 0, 0, error.error};
    }
    // The offender becomes the answer's address, so an entry without one can't be reported.
    if (error.origin != origin_icmp || !error.offender) return std::nullopt;
    if (error.type != type_time_exceeded && error.type != type_unreachable) return std::nullopt;
    if (error.original_destination != key.destination || !is_our_echo(quoted, type_echo_request, key))
        return std::nullopt;
    const answer_kind kind = error.type == type_time_exceeded ? answer_kind::time_exceeded : answer_kind::unreachable;
    icmp_answer answer{kind, *error.offender, error.code, 0};
    // The quote starts after its IPv4 header, which a router before RFC 4884 counts in the
    // 128 bytes before the structure.
    constexpr std::size_t legacy_at = 128 - min_ip_header;
    const bool known = error.extensions_at != 0;
    // The guessed place is 128 - 20 = 108 bytes into the quote.
    const std::size_t at = known ? error.extensions_at : legacy_at;
    // Keeps size - at from wrapping. A quote that ends at or before that place still gives an
    // answer, with empty extensions.
    if (size > at) {
        if (const auto extensions = parse_extension_structure(quoted + at, size - at, !known))
            answer.extensions = to_reply_extensions(*extensions);
    }
    return answer;
}

} // namespace hop
