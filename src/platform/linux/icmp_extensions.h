#pragma once
// What a router says about itself in the extension structure of an ICMP time exceeded or
// destination unreachable (RFC 4884): the MPLS label stack the probe arrived with (RFC 4950)
// and the interfaces involved, with their index, address, name and MTU (RFC 5837). A pure
// function of the message's bytes, so it can be fuzzed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/icmp_prober.h"

namespace hop {

// One entry of an MPLS label stack.
struct mpls_label {
    std::uint32_t label = 0;        // 20 bits
    std::uint8_t traffic_class = 0; // 3 bits (formerly EXP)
    bool bottom = false;            // the bottom of the stack (S)
    std::uint8_t ttl = 0;
};

// One interface information object.
struct interface_info {
    enum class role : std::uint8_t { incoming = 0, sub_ip = 1, outgoing = 2, next_hop = 3 };
    role which = role::incoming;
    std::optional<std::uint32_t> if_index;
    // The interface's address: 4 bytes for IPv4, 16 for IPv6; empty without one.
    std::vector<std::uint8_t> address;
    std::string name; // as the router sent it (UTF-8 by the RFC, not checked), empty without one
    std::optional<std::uint32_t> mtu;
};

struct icmp_extensions {
    std::vector<mpls_label> mpls;
    std::vector<interface_info> interfaces;
    bool empty() const { return mpls.empty() && interfaces.empty(); }
};

// The extensions of the ICMP message `icmp` (from its ICMP header on, `size` bytes): a time
// exceeded or destination unreachable whose length field gives the original datagram's
// length, or (as routers from before RFC 4884 do) one without it whose extension structure
// starts 128 bytes into the original datagram. Only a structure of version 2 with a good
// checksum (or, where the length field gives its place, none: a checksum field of 0) is read, and only objects that lie whole within it; none when there is no such
// structure, or it holds nothing we read.
std::optional<icmp_extensions> parse_icmp_extensions(const std::uint8_t* icmp, std::size_t size);

// An extension structure on its own, `size` bytes from its header on, as a socket's error
// queue hands it over (the kernel gives where it starts). `with_checksum`: a checksum field
// of 0 is refused, as where the place of the structure is only guessed.
std::optional<icmp_extensions> parse_extension_structure(const std::uint8_t* p, std::size_t size, bool with_checksum);

// What a probe reply carries of `extensions`: the label stack (its top max_labels entries)
// and the interface the probe came in by, else the first one named; a name longer than
// max_name bytes is cut there.
reply_extensions to_reply_extensions(const icmp_extensions& extensions);

} // namespace hop
