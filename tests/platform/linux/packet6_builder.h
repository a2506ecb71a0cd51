#pragma once
// Builds IPv6/ICMPv6 packets byte by byte for the parser and socket tests.

#include <cstdint>
#include <vector>

#include "base/ip_address.h"
#include "platform/linux/icmp6_packet.h"

namespace hop::test {

using bytes6 = std::vector<std::uint8_t>;

inline ip_address ip6(const char* text) { return parse_ip6_address(text).value(); }

inline void put16_6(bytes6& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v & 0xff));
}

inline void put_address6(bytes6& b, const ip_address& a) {
    const auto bytes = a.bytes();
    b.insert(b.end(), bytes.begin(), bytes.end());
}

// An IPv6 header (hop limit 1) in front of `payload`.
inline bytes6 ipv6(const ip_address& from, const ip_address& to, std::uint8_t next_header, const bytes6& payload) {
    bytes6 b{0x60, 0, 0, 0};
    put16_6(b, static_cast<std::uint16_t>(payload.size()));
    b.push_back(next_header);
    b.push_back(1);
    put_address6(b, from);
    put_address6(b, to);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// An ICMPv6 message of `type` and `code` whose second word is `word` (identifier and
// sequence of an echo, the MTU of a packet too big, zero for the other errors).
inline bytes6 icmp6(std::uint8_t type, std::uint8_t code, std::uint32_t word, const bytes6& rest = {}) {
    bytes6 b{type, code, 0, 0};
    put16_6(b, static_cast<std::uint16_t>(word >> 16));
    put16_6(b, static_cast<std::uint16_t>(word & 0xffff));
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

inline bytes6 echo6(std::uint8_t type, std::uint16_t id, std::uint16_t seq) {
    return icmp6(type, 0, std::uint32_t{id} << 16 | seq);
}

} // namespace hop::test
