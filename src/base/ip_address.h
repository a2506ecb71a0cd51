#pragma once
// A host's network address as a value, IPv4 or IPv6. The type is what the engine, the trace
// records and the location look-ups pass around. A default address is IPv4's 0.0.0.0, and
// the IPv4 accessors (octets, host_order, network_order) keep their meaning for IPv4
// addresses; an IPv6 address is 16 bytes of its own family, never equal to an IPv4 one, not
// even to the IPv4 address its ::ffff:a.b.c.d form maps.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace hop {

enum class ip_family : std::uint8_t { v4, v6 };

class ip_address {
public:
    // 0.0.0.0.
    constexpr ip_address() = default;

    // An IPv6 address from its 16 bytes, first byte first (as they stand on the wire).
    static constexpr ip_address from_bytes(const std::array<std::uint8_t, 16>& bytes) {
        ip_address address;
        address.family_ = ip_family::v6;
        address.v6_ = bytes;
        return address;
    }
    // An IPv6 address from its eight 16-bit groups, first group first.
    static constexpr ip_address from_groups(const std::array<std::uint16_t, 8>& groups) {
        std::array<std::uint8_t, 16> bytes{};
        for (std::size_t i = 0; i < 8; ++i) {
            bytes[2 * i] = static_cast<std::uint8_t>(groups[i] >> 8);
            bytes[2 * i + 1] = static_cast<std::uint8_t>(groups[i] & 0xff);
        }
        return from_bytes(bytes);
    }

    // From the four octets, first octet first.
    static constexpr ip_address from_octets(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
        ip_address address;
        address.bits_ = std::uint32_t{a} << 24 | std::uint32_t{b} << 16 | std::uint32_t{c} << 8 | d;
        return address;
    }
    // From an IPv4 address as the sockets give it: network byte order in a uint32.
    static ip_address from_network_order(std::uint32_t value) {
        std::array<std::uint8_t, 4> b{};
        std::memcpy(b.data(), &value, sizeof value);
        return from_octets(b[0], b[1], b[2], b[3]);
    }

    constexpr ip_family family() const { return family_; }
    constexpr bool is_v4() const { return family_ == ip_family::v4; }
    constexpr bool is_v6() const { return family_ == ip_family::v6; }

    // The 16 bytes of an IPv6 address; for an IPv4 address its IPv4-mapped form
    // ::ffff:a.b.c.d, as a dual-stack socket would take it.
    constexpr std::array<std::uint8_t, 16> bytes() const {
        if (is_v6()) return v6_;
        std::array<std::uint8_t, 16> mapped{};
        mapped[10] = 0xff;
        mapped[11] = 0xff;
        const std::array<std::uint8_t, 4> b = octets();
        for (std::size_t i = 0; i < 4; ++i) mapped[12 + i] = b[i];
        return mapped;
    }
    // The IPv6 address's eight groups (of the IPv4-mapped form for an IPv4 address).
    constexpr std::array<std::uint16_t, 8> groups() const {
        const std::array<std::uint8_t, 16> b = bytes();
        std::array<std::uint16_t, 8> g{};
        for (std::size_t i = 0; i < 8; ++i) g[i] = static_cast<std::uint16_t>(b[2 * i] << 8 | b[2 * i + 1]);
        return g;
    }
    // An IPv6 address of the form ::ffff:a.b.c.d (RFC 4291 2.5.5.2).
    constexpr bool is_v4_mapped() const {
        if (!is_v6()) return false;
        for (std::size_t i = 0; i < 10; ++i)
            if (v6_[i] != 0) return false;
        return v6_[10] == 0xff && v6_[11] == 0xff;
    }
    // An IPv6 link-local unicast address, fe80::/10, the only kind a zone index is taken for.
    constexpr bool is_link_local() const { return is_v6() && v6_[0] == 0xfe && (v6_[1] & 0xc0) == 0x80; }

    // The IPv4 address in network byte order, as the sockets and the name service take it.
    std::uint32_t network_order() const {
        const std::array<std::uint8_t, 4> b = octets();
        std::uint32_t value = 0;
        std::memcpy(&value, b.data(), sizeof value);
        return value;
    }
    // The IPv4 address with its first octet in the top bits. The IPv4 accessors give 0 (as
    // for 0.0.0.0) for an IPv6 address.
    constexpr std::uint32_t host_order() const { return bits_; }
    constexpr std::array<std::uint8_t, 4> octets() const {
        return {static_cast<std::uint8_t>(bits_ >> 24), static_cast<std::uint8_t>(bits_ >> 16),
                static_cast<std::uint8_t>(bits_ >> 8), static_cast<std::uint8_t>(bits_)};
    }
    // 0.0.0.0, or for IPv6 :: (all zero).
    constexpr bool is_unspecified() const {
        if (is_v4()) return bits_ == 0;
        for (const std::uint8_t b : v6_)
            if (b != 0) return false;
        return true;
    }

    // Equal when family and bytes are. Every IPv4 address orders before every IPv6 one;
    // within a family the order is numeric (byte by byte, first byte first).
    friend constexpr bool operator==(const ip_address&, const ip_address&) = default;
    friend constexpr std::strong_ordering operator<=>(const ip_address&, const ip_address&) = default;

private:
    ip_family family_ = ip_family::v4;
    std::uint32_t bits_ = 0;               // IPv4: first octet in the top bits; 0 for IPv6
    std::array<std::uint8_t, 16> v6_ = {}; // IPv6: the bytes; all zero for IPv4
};

// IPv4: "a.b.c.d", each octet in decimal without leading zeros. IPv6: the canonical text of
// RFC 5952: groups in lower-case hexadecimal without leading zeros, the longest run of two
// or more zero groups (the first of equally long ones) written "::", and an IPv4-mapped
// address as ::ffff:a.b.c.d.
std::string to_text(ip_address address);

// Exactly four decimal octets of 0..255 joined by dots, no leading zeros, no blanks; none
// for anything else (an IPv6 text included).
std::optional<ip_address> parse_ip_address(std::string_view text);

// An IPv6 address as RFC 4291 2.2 writes it: eight groups of one to four hexadecimal digits
// (either case) joined by colons, one "::" standing for one or more zero groups, and the
// last 32 bits optionally as a dotted IPv4 address (at the end only). No brackets, no zone,
// no blanks; none for anything else.
std::optional<ip_address> parse_ip6_address(std::string_view text);

// Either family's plain text: an IPv4 address as parse_ip_address takes it, else an IPv6 one
// as parse_ip6_address takes it (no brackets, no zone).
std::optional<ip_address> parse_address_text(std::string_view text);

// An IPv6 literal as a user or a URL gives it: the address, optionally in brackets
// ("[2001:db8::1]"), and for a link-local address optionally a zone after "%"
// ("fe80::1%eth0", "[fe80::1%2]"). The zone is kept as its text: an interface name, or an
// interface index in decimal; which interface it names is the socket code's business
// (if_nametoindex), since the interfaces are the running system's.
struct ip6_literal {
    ip_address address;
    std::string zone; // empty without one

    friend bool operator==(const ip6_literal&, const ip6_literal&) = default;
};

// A zone is 1 to 15 characters (an interface name's limit) of letters, digits and ".-_@";
// a zone on an address that is not link-local, an empty zone or unbalanced brackets make
// the literal malformed, and none is returned.
std::optional<ip6_literal> parse_ip6_literal(std::string_view text);

// The name a reverse look-up asks the DNS for, without the final dot: for IPv4 the octets
// in reverse order under in-addr.arpa ("1.2.0.192.in-addr.arpa"), for IPv6 the 32
// hexadecimal nibbles in reverse order under ip6.arpa (RFC 3596 2.5).
std::string reverse_lookup_name(const ip_address& address);

} // namespace hop

template <>
struct std::hash<hop::ip_address> {
    std::size_t operator()(const hop::ip_address& address) const noexcept {
        // FNV-1a over the family and the 16 bytes (IPv4 in its mapped form; the family
        // keeps it apart from the IPv6 address of the same bytes).
        std::uint64_t h = 0xcbf29ce484222325ull;
        const auto mix = [&h](std::uint8_t b) {
            h ^= b;
            h *= 0x100000001b3ull;
        };
        mix(static_cast<std::uint8_t>(address.family()));
        for (const std::uint8_t b : address.bytes()) mix(b);
        return static_cast<std::size_t>(h);
    }
};
