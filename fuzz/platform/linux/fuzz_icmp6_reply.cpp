// Feeds arbitrary bytes to the ICMPv6 reply parsers. The first byte picks the path:
//   0  a socket's message: 16 bytes sender address, then the ICMPv6 message
//   1  an error-queue entry: origin, type, code, offender flag (bit 0; the other bits are the
//      errno), info (4, big-endian), offender (16), original destination (16), then the
//      quoted ICMPv6 header and what follows
// The probe looked for is fixed, so seeds can quote it.

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/byte_order.h"
#include "platform/linux/icmp6_packet.h"

namespace {

hop::ip_address read_address6(const std::uint8_t* p) {
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < 16; ++i) bytes[i] = p[i];
    return hop::ip_address::from_bytes(bytes);
}

const hop::probe6_key key{hop::parse_ip6_address("2001:db8:2::2").value(), 0x1234, 7};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t mode = data[0] % 2;
    ++data;
    --size;
    std::optional<hop::icmp6_answer> got;
    if (mode == 0) {
        if (size < 16) return 0;
        got = hop::parse_icmp6_reply(data + 16, size - 16, key, read_address6(data));
    } else {
        if (size < 40) return 0;
        hop::queued_error6 error;
        error.origin = data[0];
        error.type = data[1];
        error.code = data[2];
        error.error = data[3] >> 1;
        error.info = hop::read_be32(data + 4);
        if (data[3] & 1) error.offender = read_address6(data + 8);
        error.original_destination = read_address6(data + 24);
        got = hop::parse_queued_error6(data + 40, size - 40, error, key);
    }
    if (!got) return 0;
    // A send error carries its errno and comes from no host; an answer carries no errno and
    // comes from an IPv6 host.
    if ((got->kind == hop::icmp6_kind::send_error) != (got->error != 0)) __builtin_trap();
    if (got->kind == hop::icmp6_kind::send_error && !got->from.is_unspecified()) __builtin_trap();
    if (got->kind != hop::icmp6_kind::send_error && !got->from.is_v6()) __builtin_trap();
    // Only the destination itself can send an echo reply that answers us.
    if (got->kind == hop::icmp6_kind::echo_reply && got->from != key.destination) __builtin_trap();
    // Only a packet too big carries an MTU.
    if (got->kind != hop::icmp6_kind::packet_too_big && got->mtu != 0) __builtin_trap();
    return 0;
}
