#pragma once
// A host's network address as a value. Only IPv4 is held today; the type is what the
// engine, the trace records and the location look-ups pass around, so a second family can
// be added here without changing their interfaces.

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace hop {

class ip_address {
public:
    // 0.0.0.0.
    constexpr ip_address() = default;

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

    // The IPv4 address in network byte order, as the sockets and the name service take it.
    std::uint32_t network_order() const {
        const std::array<std::uint8_t, 4> b = octets();
        std::uint32_t value = 0;
        std::memcpy(&value, b.data(), sizeof value);
        return value;
    }
    // The IPv4 address with its first octet in the top bits.
    constexpr std::uint32_t host_order() const { return bits_; }
    constexpr std::array<std::uint8_t, 4> octets() const {
        return {static_cast<std::uint8_t>(bits_ >> 24), static_cast<std::uint8_t>(bits_ >> 16),
                static_cast<std::uint8_t>(bits_ >> 8), static_cast<std::uint8_t>(bits_)};
    }
    constexpr bool is_unspecified() const { return bits_ == 0; }

    friend constexpr bool operator==(ip_address, ip_address) = default;

private:
    std::uint32_t bits_ = 0; // first octet in the top bits
};

// "a.b.c.d", each octet in decimal without leading zeros.
std::string to_text(ip_address address);

// Exactly four decimal octets of 0..255 joined by dots, no leading zeros, no blanks; none
// for anything else.
std::optional<ip_address> parse_ip_address(std::string_view text);

} // namespace hop
