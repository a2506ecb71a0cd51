/*
 * Converts between an IPv6 prefix and its reversed ip6.arpa name. Parsing checks the suffix, then
 * takes the rest as digit-and-dot pairs and fills the address from the prefix's end backwards;
 * writing walks the nibbles in that same reverse order, so its output parses back.
 */
#include "location/ip6_prefix.h"

#include <array>
#include <cstdint>

namespace hop {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ends_with_arpa(std::string_view text) {
    constexpr std::string_view suffix = "ip6.arpa";
    if (text.size() < suffix.size()) return false;
    const std::string_view tail = text.substr(text.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        const char c = tail[i] >= 'A' && tail[i] <= 'Z' ? static_cast<char>(tail[i] - 'A' + 'a') : tail[i];
        if (c != suffix[i]) return false;
    }
    return true;
}

} // namespace

std::optional<ip6_prefix> parse_ip6_prefix_name(std::string_view text) {
    if (!ends_with_arpa(text)) return std::nullopt;
    // Drops the 8 characters of "ip6.arpa" but keeps the dot before it, which closes the last
    // pair.
    const std::string_view nibbles = text.substr(0, text.size() - 8);
    // "N." for each nibble: 2 characters each, the last nibble first.
    if (nibbles.size() % 2 != 0) return std::nullopt;
    const std::size_t count = nibbles.size() / 2;
    if (count < ip6_prefix_min_nibbles || count > 32) return std::nullopt;
    // Starts at zero, so the bits past the prefix stay zero.
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < count; ++i) {
        const int value = hex_value(nibbles[2 * i]);
        if (value < 0 || nibbles[2 * i + 1] != '.') return std::nullopt;
        const std::size_t nibble = count - 1 - i; // its place from the address's start
        // Even places are a byte's high half. In "8.b.d.0.1.0.0.2.", the leading 8 has place 7 and
        // the b place 6, which makes byte 3 0xb8.
        bytes[nibble / 2] |= static_cast<std::uint8_t>(nibble % 2 == 0 ? value << 4 : value);
    }
    return ip6_prefix{ip_address::from_bytes(bytes), static_cast<int>(count * 4)};
}

std::string ip6_prefix_name(const ip_address& address, int bits) {
    if (!address.is_v6()) return {};
    // Division drops a partial nibble: 35 bits give 8 nibbles, a /32. Results outside 3 to 32 are
    // clamped.
    int count = bits / 4;
    if (count < ip6_prefix_min_nibbles) count = ip6_prefix_min_nibbles;
    if (count > 32) count = 32;
    const std::array<std::uint8_t, 16> bytes = address.bytes();
    constexpr const char* digits = "0123456789abcdef";
    std::string text;
    text.reserve(static_cast<std::size_t>(count) * 2 + 8);
    for (int nibble = count - 1; nibble >= 0; --nibble) {
        const std::uint8_t byte = bytes[static_cast<std::size_t>(nibble / 2)];
        text.push_back(digits[nibble % 2 == 0 ? byte >> 4 : byte & 0xf]);
        text.push_back('.');
    }
    text += "ip6.arpa";
    return text;
}

} // namespace hop
