#pragma once
// ICMPv6 echo requests and the answers they cause (RFC 4443), as bytes; the IPv6 side of
// icmp_packet.h. Pure functions of their arguments, so the socket code stays thin and the
// parsing can be fuzzed.
//
// Unlike a raw IPv4 socket, an ICMPv6 socket, raw or datagram, hands over the ICMPv6 message
// alone: the sender comes from the socket's source address, never from the bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/ip_address.h"

namespace hop {

// What identifies one IPv6 probe on the wire. The identifier and sequence number are plain
// numbers (host order).
struct probe6_key {
    ip_address destination; // an IPv6 address
    std::uint16_t identifier = 0;
    std::uint16_t sequence = 0;
};

// What an ICMPv6 message says about one of our probes.
enum class icmp6_kind : std::uint8_t {
    echo_reply,     // the destination answered
    time_exceeded,  // a router's hop limit ran out (code 0), or reassembly timed out (code 1)
    unreachable,    // destination unreachable, with its code (0 no route ... 7 bad source route)
    packet_too_big, // a link on the way takes less than the probe; the MTU is given
    send_error,     // the local host refused our datagram (from the error queue), with its errno
};

struct icmp6_answer {
    icmp6_kind kind = icmp6_kind::echo_reply;
    ip_address from;        // the host that answered; unspecified for a send error
    std::uint8_t code = 0;  // the ICMPv6 code of an error
    std::uint32_t mtu = 0;  // packet_too_big: the MTU of the next link
    std::int32_t error = 0; // send_error: the errno the kernel gave
};

inline constexpr std::uint8_t icmp6_type_unreachable = 1;
inline constexpr std::uint8_t icmp6_type_packet_too_big = 2;
inline constexpr std::uint8_t icmp6_type_time_exceeded = 3;
inline constexpr std::uint8_t icmp6_type_echo_request = 128;
inline constexpr std::uint8_t icmp6_type_echo_reply = 129;

inline constexpr std::size_t icmp6_header_size = 8;
inline constexpr std::size_t ip6_header_size = 40;
// The most payload an echo request carries: what fits an IPv6 packet of the minimum MTU.
inline constexpr std::size_t max_echo6_payload = 1280 - ip6_header_size - icmp6_header_size;

// An echo request: type 128, code 0, checksum 0, identifier, sequence, then `payload` (at
// most max_echo6_payload bytes; more is cut off). The checksum is left at zero because the
// kernel fills it in for every ICMPv6 socket: it covers a pseudo-header holding the source
// address, which only the kernel knows when the packet leaves (RFC 3542 3.1; Linux refuses
// IPV6_CHECKSUM on an ICMPv6 socket for that reason).
std::vector<std::uint8_t> build_echo6_request(std::uint16_t identifier, std::uint16_t sequence,
                                              const std::uint8_t* payload = nullptr, std::size_t payload_size = 0);

// The ICMPv6 checksum of `message` as sent from `source` to `destination` (RFC 4443 2.3:
// the Internet checksum over the pseudo-header of RFC 8200 8.1 and the message). A message
// whose checksum field is right sums to 0 here.
std::uint16_t icmp6_checksum(const ip_address& source, const ip_address& destination, const std::uint8_t* message,
                             std::size_t size);

// The answer to the probe `key` that the ICMPv6 message `data` from `sender` holds, or none
// when it is anything else: someone else's echo reply, an echo reply from another host, a
// reply to an earlier probe, an error that quotes another packet, or bytes too short or
// malformed to tell. An error must quote our packet's IPv6 header (version 6, next header
// ICMPv6, destination `key.destination`) and at least the first eight bytes of our echo
// request; the probes carry no extension headers, so a quote with one is not ours.
std::optional<icmp6_answer> parse_icmp6_reply(const std::uint8_t* data, std::size_t size, const probe6_key& key,
                                              const ip_address& sender);

// An entry of an ICMPv6 datagram socket's error queue (IPV6_RECVERR): the kernel's summary
// of the ICMPv6 error and the part of our own datagram that the error quoted.
struct queued_error6 {
    std::uint8_t origin = 0; // SO_EE_ORIGIN_*
    std::uint8_t type = 0;   // ICMPv6 type of the error
    std::uint8_t code = 0;
    std::uint32_t info = 0;             // ee_info: the MTU of a packet too big
    std::optional<ip_address> offender; // the router or host that sent the error
    ip_address original_destination;    // where the quoted datagram was going
    std::int32_t error = 0;             // the errno the kernel gave (ee_errno)
};

inline constexpr std::uint8_t origin_local6 = 1; // SO_EE_ORIGIN_LOCAL
inline constexpr std::uint8_t origin_icmp6 = 3;  // SO_EE_ORIGIN_ICMP6

// The answer to `key` that a queued error stands for, or none. `quoted` starts at the
// ICMPv6 header of the datagram that caused the error. An ICMPv6 error from the network
// (time exceeded, unreachable, packet too big) is an answer; an error the local host raised
// about our datagram (origin_local6, e.g. EMSGSIZE) is a send error with its errno.
std::optional<icmp6_answer> parse_queued_error6(const std::uint8_t* quoted, std::size_t size,
                                                const queued_error6& error, const probe6_key& key);

} // namespace hop
