#pragma once
// IPv6 prefixes as the cache files write them: the prefix's hexadecimal digits (nibbles) in
// reverse order, one a label, under "ip6.arpa", as the reverse DNS names them:
// "8.b.d.0.1.0.0.2.ip6.arpa" is 2001:db8::/32, and the 32 nibbles of an address name that
// one address (/128). From 3 to 32 nibbles (/12 to /128), so every prefix has at least four
// dots after its first character: the IPv4 readers of the caches take no such text for an
// address and skip its record, and an IPv4 file stays as it was.

#include <optional>
#include <string>
#include <string_view>

#include "base/ip_address.h"

namespace hop {

struct ip6_prefix {
    ip_address address; // an IPv6 address, zero past the prefix
    int bits = 0;       // 12 to 128, a multiple of 4

    friend bool operator==(const ip6_prefix&, const ip6_prefix&) = default;
};

inline constexpr int ip6_prefix_min_nibbles = 3;

// The prefix a cache file's text names (digits in either case, "ip6.arpa" in either case),
// or none for any other text.
std::optional<ip6_prefix> parse_ip6_prefix_name(std::string_view text);

// The text of `address`'s first `bits` bits (rounded down to a whole nibble, at least 12), as
// parse_ip6_prefix_name reads it; empty for an address that is not IPv6.
std::string ip6_prefix_name(const ip_address& address, int bits = 128);

} // namespace hop
