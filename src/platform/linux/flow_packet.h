#pragma once
// UDP and TCP SYN probes and the answers they cause, as bytes: pure functions of their
// arguments, so the helper's sockets stay thin and the parsing can be fuzzed.
//
// The probes of one flow differ only where routers do not look when they spread traffic over
// several paths: a UDP probe carries its tag in the UDP checksum (two bytes of payload are
// chosen to make the checksum come out as the tag), a TCP probe in its sequence number. Both
// lie in the first eight bytes after the IPv4 header, which every ICMP error quotes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/linux/icmp_packet.h"
#include "platform/probe_method.h"

namespace hop {

// What identifies one UDP or TCP probe on the wire. Addresses in network byte order, ports
// and the tag as plain numbers.
struct flow_key {
    probe_method method = probe_method::udp; // udp or tcp
    std::uint32_t source = 0;                // our address, as the route to the destination picks it
    std::uint32_t destination = 0;
    std::uint16_t source_port = 0;
    std::uint16_t destination_port = 0;
    // UDP: the checksum the probe carries (1 to 0xfffe); TCP: its sequence number.
    std::uint32_t tag = 0;
};

inline constexpr std::size_t udp_probe_size = 10; // the UDP header and two bytes of payload
inline constexpr std::size_t tcp_probe_size = 24; // the TCP header with one option (MSS)
inline constexpr std::uint8_t protocol_udp = 17;
inline constexpr std::uint8_t protocol_tcp = 6;

// The UDP header and payload of the probe `key` (the kernel adds the IPv4 header). A tag of 0
// or 0xffff, which a checksum cannot carry as itself, is taken as 1.
std::array<std::uint8_t, udp_probe_size> build_udp_probe(const flow_key& key);

// The TCP SYN of the probe `key`, with an MSS option of 1460 (some middleboxes drop a SYN
// without one).
std::array<std::uint8_t, tcp_probe_size> build_tcp_probe(const flow_key& key);

// The checksum of a UDP or TCP segment over the IPv4 pseudo-header of `source` and
// `destination`, as the segment's checksum field must hold it (with that field taken as 0);
// a segment that already carries its checksum sums to 0 here.
std::uint16_t transport_checksum(std::uint32_t source, std::uint32_t destination, std::uint8_t protocol,
                                 const std::uint8_t* segment, std::size_t size);

// An ICMP time exceeded or destination unreachable, with its IPv4 header (as a raw ICMP socket
// hands it over), that quotes the probe `key`; none for anything else: other messages,
// errors about other datagrams, bytes too short or malformed to tell.
std::optional<icmp_answer> parse_flow_error(const std::uint8_t* data, std::size_t size, const flow_key& key);

// The destination's answer to the TCP probe `key`: a segment with its IPv4 header (as a raw
// TCP socket hands it over) from the destination's port to ours, a SYN-ACK or a RST that
// acknowledges the probe's sequence number. It is an echo_reply (the destination answered);
// `code` is 0 for a SYN-ACK, 1 for a RST.
std::optional<icmp_answer> parse_tcp_answer(const std::uint8_t* data, std::size_t size, const flow_key& key);

} // namespace hop
