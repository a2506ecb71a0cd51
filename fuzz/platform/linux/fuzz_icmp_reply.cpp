// Feeds arbitrary bytes to the ICMP reply parsers. The first byte picks the path:
//   0  a raw socket's datagram (IPv4 header first)
//   1  a datagram socket's message: 4 bytes sender address, then the ICMP message
//   2  an error-queue entry: origin, type, code, offender flag (bit 0; the other bits are the
//      errno), offender (4), original destination (4), then the quoted ICMP header and what
//      follows
// The probe looked for is fixed, so seeds can quote it.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/linux/icmp_packet.h"

namespace {

std::uint32_t read_u32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

const std::uint8_t destination[4] = {203, 0, 113, 2};
const hop::probe_key key{read_u32(destination), 0x1234, 7};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t mode = data[0] % 3;
    ++data;
    --size;
    std::optional<hop::icmp_answer> got;
    if (mode == 0) {
        got = hop::parse_icmp_reply(data, size, key, hop::icmp_framing::ip_header, 0);
    } else if (mode == 1) {
        if (size < 4) return 0;
        got = hop::parse_icmp_reply(data + 4, size - 4, key, hop::icmp_framing::icmp_only, read_u32(data));
    } else {
        if (size < 12) return 0;
        hop::queued_error error;
        error.origin = data[0];
        error.type = data[1];
        error.code = data[2];
        if (data[3] & 1) error.offender = read_u32(data + 4);
        error.original_destination = read_u32(data + 8);
        error.error = data[3] >> 1;
        // The kernel's offset of an extension structure, from the input's last byte (which is
        // also part of the quote).
        error.extensions_at = static_cast<std::uint16_t>(data[size - 1] * 2);
        got = hop::parse_queued_error(data + 12, size - 12, error, key);
    }
    // A send error carries its errno and comes from no host; an answer carries no errno.
    if (got && (got->kind == hop::answer_kind::send_error) != (got->error != 0)) __builtin_trap();
    if (got && got->kind == hop::answer_kind::send_error && got->from != 0) __builtin_trap();
    // Only the destination itself can send an echo reply that answers us.
    if (got && got->kind == hop::answer_kind::echo_reply && got->from != key.destination) __builtin_trap();
    // Extensions come only with a time exceeded or unreachable, and keep to the reply's room.
    if (got) {
        const hop::reply_extensions& e = got->extensions;
        const bool error_kind =
            got->kind == hop::answer_kind::time_exceeded || got->kind == hop::answer_kind::unreachable;
        if (!e.empty() && !error_kind) __builtin_trap();
        if (e.label_count > hop::reply_extensions::max_labels || e.name_size > hop::reply_extensions::max_name)
            __builtin_trap();
        for (std::size_t i = 0; i < e.label_count; ++i)
            if (e.labels[i].value >= (1u << 20) || e.labels[i].exp > 7) __builtin_trap();
    }
    return 0;
}
