#pragma once
// Builds ICMP extension structures (MPLS label stacks, interface information) for the
// extension parser's tests and the reply parsers' tests.

#include <algorithm>
#include <initializer_list>

#include "packet_builder.h"

namespace hop::test {

inline void put32(bytes& b, std::uint32_t v) {
    put16(b, static_cast<std::uint16_t>(v >> 16));
    put16(b, static_cast<std::uint16_t>(v & 0xffff));
}

inline void add(bytes& b, std::initializer_list<std::uint8_t> more) {
    for (const std::uint8_t v : more) b.push_back(v);
}

inline bytes object(std::uint8_t class_num, std::uint8_t c_type, const bytes& payload) {
    // Sized once: GCC's overread check misjudges a vector grown from empty here.
    bytes b(4 + payload.size());
    b[0] = static_cast<std::uint8_t>(b.size() >> 8);
    b[1] = static_cast<std::uint8_t>(b.size() & 0xff);
    b[2] = class_num;
    b[3] = c_type;
    std::copy(payload.begin(), payload.end(), b.begin() + 4);
    return b;
}

// An extension structure of version 2 holding `objects`, its checksum filled in (or left 0).
inline bytes structure(const bytes& objects, bool checksum = true) {
    bytes b(4 + objects.size(), 0);
    b[0] = 0x20;
    std::copy(objects.begin(), objects.end(), b.begin() + 4);
    if (checksum) {
        const std::uint16_t sum = internet_checksum(b.data(), b.size());
        b[2] = static_cast<std::uint8_t>(sum >> 8);
        b[3] = static_cast<std::uint8_t>(sum & 0xff);
    }
    return b;
}

// A time exceeded (or unreachable) whose original datagram takes `original` bytes (the
// length field says so in words unless `length_field` is false), then `extensions`.
inline bytes message(std::uint8_t type, std::size_t original, const bytes& extensions, bool length_field = true) {
    bytes b(8 + original + extensions.size(), 0x45);
    std::fill(b.begin(), b.begin() + 8, 0);
    b[0] = type;
    b[5] = static_cast<std::uint8_t>(length_field ? original / 4 : 0);
    std::copy(extensions.begin(), extensions.end(), b.begin() + 8 + static_cast<std::ptrdiff_t>(original));
    return b;
}

inline bytes two_labels() {
    bytes p;
    put32(p, 16000u << 12 | 5u << 9 | 0u << 8 | 1);    // label 16000, TC 5, TTL 1
    put32(p, 299792u << 12 | 0u << 9 | 1u << 8 | 254); // label 299792, bottom, TTL 254
    return object(1, 1, p);
}

// The incoming interface with index, IPv4 address, name and MTU.
inline bytes full_interface() {
    bytes p;
    put32(p, 7);
    put16(p, 1); // AFI IPv4
    put16(p, 0);
    add(p, {192, 0, 2, 33});
    add(p, {8, 'e', 't', 'h', '0', 0, 0, 0});
    put32(p, 1500);
    return object(2, 0x0f, p);
}

} // namespace hop::test
