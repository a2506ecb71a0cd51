#pragma once
// Builds IPv4/ICMP packets byte by byte for the parser and socket tests.

#include <arpa/inet.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/ip_address.h"
#include "platform/linux/icmp_packet.h"

namespace hop::test {

using bytes = std::vector<std::uint8_t>;

inline std::uint32_t ip(const char* text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a.s_addr;
}

// An IPv4 address of a test as the probers take it.
inline ip_address as_ip(std::uint32_t network_order) { return ip_address::from_network_order(network_order); }

inline void put16(bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v & 0xff));
}

inline void put_address(bytes& b, std::uint32_t network_order) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&network_order);
    b.insert(b.end(), p, p + 4);
}

inline void append(bytes& b, const bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// An IPv4 header of `words` 32-bit words (5 without options) in front of `payload`.
inline bytes ipv4(std::uint32_t from, std::uint32_t to, std::uint8_t protocol, const bytes& payload, int words = 5) {
    bytes b;
    b.push_back(static_cast<std::uint8_t>(0x40 | words));
    b.push_back(0);
    put16(b, static_cast<std::uint16_t>(words * 4 + payload.size()));
    put16(b, 0x4242); // identification
    put16(b, 0);      // flags, fragment offset
    b.push_back(1);   // TTL
    b.push_back(protocol);
    put16(b, 0); // header checksum, not looked at
    put_address(b, from);
    put_address(b, to);
    for (int i = 5; i < words; ++i) put_address(b, 0x01010101); // options: NOPs
    append(b, payload);
    return b;
}

// An ICMP message; the checksum is filled in.
inline bytes icmp(std::uint8_t type, std::uint8_t code, std::uint16_t id, std::uint16_t seq, const bytes& rest = {}) {
    bytes b{type, code, 0, 0};
    put16(b, id);
    put16(b, seq);
    append(b, rest);
    const std::uint16_t sum = internet_checksum(b.data(), b.size());
    b[2] = static_cast<std::uint8_t>(sum >> 8);
    b[3] = static_cast<std::uint8_t>(sum & 0xff);
    return b;
}

inline bytes echo_reply(std::uint16_t id, std::uint16_t seq) { return icmp(0, 0, id, seq); }

inline bytes echo_request(std::uint16_t id, std::uint16_t seq) { return icmp(8, 0, id, seq); }

// An ICMP error (time-exceeded 11, unreachable 3, ...) quoting `quoted`.
inline bytes icmp_error(std::uint8_t type, std::uint8_t code, const bytes& quoted) {
    return icmp(type, code, 0, 0, quoted);
}

} // namespace hop::test
