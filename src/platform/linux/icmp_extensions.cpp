#include "platform/linux/icmp_extensions.h"

#include <algorithm>

#include "base/byte_order.h"
#include "platform/linux/icmp_packet.h"

namespace hop {

namespace {

constexpr std::uint8_t type_unreachable = 3;
constexpr std::uint8_t type_time_exceeded = 11;
constexpr std::size_t icmp_header = 8;
constexpr std::size_t legacy_original_length = 128; // where extensions start without a length field
constexpr std::size_t extension_header = 4;
constexpr std::size_t object_header = 4;
constexpr std::uint8_t class_mpls = 1;
constexpr std::uint8_t class_interface = 2;
// The interface information object's C-Type: the role in the top two bits, then two reserved
// bits, then which sub-objects follow, in this order.
constexpr std::uint8_t has_if_index = 0x08;
constexpr std::uint8_t has_address = 0x04;
constexpr std::uint8_t has_name = 0x02;
constexpr std::uint8_t has_mtu = 0x01;
constexpr std::uint16_t afi_ipv4 = 1;
constexpr std::uint16_t afi_ipv6 = 2;

void read_mpls(const std::uint8_t* p, std::size_t size, icmp_extensions& out) {
    for (std::size_t at = 0; at + 4 <= size; at += 4) {
        const std::uint32_t entry = read_be32(p + at);
        mpls_label label;
        label.label = entry >> 12;
        label.traffic_class = static_cast<std::uint8_t>((entry >> 9) & 0x7);
        label.bottom = (entry >> 8) & 1;
        label.ttl = static_cast<std::uint8_t>(entry & 0xff);
        out.mpls.push_back(label);
    }
}

// The object's payload, `size` bytes; false when the sub-objects its C-Type announces do not
// fit it.
bool read_interface(std::uint8_t c_type, const std::uint8_t* p, std::size_t size, icmp_extensions& out) {
    interface_info info;
    info.which = static_cast<interface_info::role>(c_type >> 6);
    std::size_t at = 0;
    if (c_type & has_if_index) {
        if (size - at < 4) return false;
        info.if_index = read_be32(p + at);
        at += 4;
    }
    if (c_type & has_address) {
        if (size - at < 4) return false;
        const std::uint16_t afi = read_be16(p + at);
        const std::size_t length = afi == afi_ipv4 ? 4 : afi == afi_ipv6 ? 16 : 0;
        if (length == 0 || size - at - 4 < length) return false;
        info.address.assign(p + at + 4, p + at + 4 + length);
        at += 4 + length;
    }
    if (c_type & has_name) {
        // One byte of length (itself included, a multiple of four, at most 64), then the name
        // padded with zeros.
        if (size - at < 1) return false;
        const std::size_t length = p[at];
        if (length < 4 || length > 64 || length % 4 != 0 || size - at < length) return false;
        std::size_t end = at + 1;
        while (end < at + length && p[end] != 0) ++end;
        info.name.assign(reinterpret_cast<const char*>(p + at + 1), end - at - 1);
        at += length;
    }
    if (c_type & has_mtu) {
        if (size - at < 4) return false;
        info.mtu = read_be32(p + at);
        at += 4;
    }
    out.interfaces.push_back(std::move(info));
    return true;
}

// `with_checksum`: a checksum of 0 (none computed) is not taken.
std::optional<icmp_extensions> read_structure(const std::uint8_t* p, std::size_t size, bool with_checksum) {
    if (size < extension_header || (p[0] >> 4) != 2) return std::nullopt;
    // The checksum covers the whole structure; a structure that sums to zero is intact.
    const bool none = read_be16(p + 2) == 0;
    if ((none && with_checksum) || (!none && internet_checksum(p, size) != 0)) return std::nullopt;
    icmp_extensions out;
    for (std::size_t at = extension_header; size - at >= object_header;) {
        const std::size_t length = read_be16(p + at);
        if (length < object_header || length > size - at) break;
        const std::uint8_t class_num = p[at + 2];
        const std::uint8_t c_type = p[at + 3];
        const std::uint8_t* payload = p + at + object_header;
        const std::size_t payload_size = length - object_header;
        if (class_num == class_mpls && c_type == 1) read_mpls(payload, payload_size, out);
        if (class_num == class_interface && !read_interface(c_type, payload, payload_size, out)) break;
        at += length;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

} // namespace

std::optional<icmp_extensions> parse_extension_structure(const std::uint8_t* p, std::size_t size, bool with_checksum) {
    if (p == nullptr) return std::nullopt;
    return read_structure(p, size, with_checksum);
}

reply_extensions to_reply_extensions(const icmp_extensions& extensions) {
    reply_extensions out;
    for (const mpls_label& l : extensions.mpls) {
        if (out.label_count == reply_extensions::max_labels) break;
        out.labels[out.label_count++] = {l.label, l.traffic_class, l.bottom, l.ttl};
    }
    if (extensions.interfaces.empty()) return out;
    const interface_info* chosen = &extensions.interfaces.front();
    for (const interface_info& i : extensions.interfaces) {
        if (i.which == interface_info::role::incoming) {
            chosen = &i;
            break;
        }
    }
    out.has_interface = true;
    out.has_index = chosen->if_index.has_value();
    out.index = chosen->if_index.value_or(0);
    out.has_mtu = chosen->mtu.has_value();
    out.mtu = chosen->mtu.value_or(0);
    if (chosen->address.size() == 4) {
        const auto& a = chosen->address;
        out.address = ip_address::from_octets(a[0], a[1], a[2], a[3]);
    } else if (chosen->address.size() == 16) {
        std::array<std::uint8_t, 16> bytes{};
        std::copy(chosen->address.begin(), chosen->address.end(), bytes.begin());
        out.address = ip_address::from_bytes(bytes);
    }
    const std::size_t size = std::min(chosen->name.size(), reply_extensions::max_name);
    std::copy_n(chosen->name.data(), size, out.name.data());
    out.name_size = static_cast<std::uint8_t>(size);
    return out;
}

std::optional<icmp_extensions> parse_icmp_extensions(const std::uint8_t* icmp, std::size_t size) {
    if (icmp == nullptr || size < icmp_header) return std::nullopt;
    if (icmp[0] != type_time_exceeded && icmp[0] != type_unreachable) return std::nullopt;
    // The length of the original datagram in 32-bit words, in the sixth byte of both kinds (an
    // unreachable's seventh and eighth may carry a next-hop MTU). Without it, a structure at
    // 128 bytes counts only with a checksum: what lies there may be the quote's own bytes.
    const std::size_t words = icmp[5];
    const bool legacy = words == 0;
    const std::size_t original = legacy ? legacy_original_length : words * 4;
    // RFC 4884 pads the original datagram to 128 bytes at least when extensions follow.
    if (original < legacy_original_length) return std::nullopt;
    const std::size_t rest = size - icmp_header;
    if (rest <= original) return std::nullopt;
    return read_structure(icmp + icmp_header + original, rest - original, legacy);
}

} // namespace hop
