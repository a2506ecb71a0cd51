#pragma once
// ICMP echo requests and the answers they cause, as bytes. Everything here is a pure
// function of its arguments, so the socket code stays thin and the parsing can be fuzzed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/icmp_prober.h"

namespace hop {

// What identifies one probe on the wire. Addresses are in network byte order; the
// identifier and sequence number are plain numbers (host order).
struct probe_key {
    std::uint32_t destination = 0;
    std::uint16_t identifier = 0;
    std::uint16_t sequence = 0;
};

// The parsers answer with echo_reply, time_exceeded, unreachable or (from the error queue)
// send_error.
using answer_kind = reply_kind;

struct icmp_answer {
    answer_kind kind = answer_kind::echo_reply;
    std::uint32_t from = 0; // the host that answered, network byte order
    std::uint8_t code = 0;  // the ICMP code of a time exceeded or unreachable
    std::int32_t error = 0; // send_error: the errno the kernel gave
    // A time exceeded or unreachable: what its extension structure said; empty without one.
    reply_extensions extensions{};
};

// How a received datagram starts: a raw ICMP socket hands over the IPv4 header too,
// an ICMP datagram socket hands over the ICMP message alone.
enum class icmp_framing { ip_header, icmp_only };

inline constexpr std::size_t echo_request_size = 8;

// An echo request without data: type 8, code 0, checksum, identifier, sequence.
std::array<std::uint8_t, echo_request_size> build_echo_request(std::uint16_t identifier, std::uint16_t sequence);

// The Internet checksum (one's complement of the one's complement sum of 16-bit words).
std::uint16_t internet_checksum(const std::uint8_t* data, std::size_t size);

// The answer to the probe `key` that `data` holds, or none when it is anything else:
// someone else's echo reply, a reply to an earlier probe, an error quoting another
// datagram, or bytes too short or malformed to tell. With ip_header framing the sender
// is read from the IPv4 header and `sender` is not used; with icmp_only framing `sender`
// is the address the socket reported.
std::optional<icmp_answer> parse_icmp_reply(const std::uint8_t* data, std::size_t size, const probe_key& key,
                                            icmp_framing framing, std::uint32_t sender);

// An entry of a datagram socket's error queue (IP_RECVERR): the kernel's summary of the
// ICMP error and the part of our own datagram that the error quoted.
struct queued_error {
    std::uint8_t origin = 0; // SO_EE_ORIGIN_*
    std::uint8_t type = 0;   // ICMP type of the error
    std::uint8_t code = 0;
    std::optional<std::uint32_t> offender;  // the router or host that sent the error
    std::uint32_t original_destination = 0; // where the quoted datagram was going
    std::int32_t error = 0;                 // the errno the kernel gave (ee_errno)
    // Where the error's extension structure starts in the quoted bytes, as the kernel found it
    // from the error's length field (IP_RECVERR_RFC4884); 0 when it found none.
    std::uint16_t extensions_at = 0;
};

inline constexpr std::uint8_t origin_local = 1; // SO_EE_ORIGIN_LOCAL
inline constexpr std::uint8_t origin_icmp = 2;  // SO_EE_ORIGIN_ICMP

// The answer to `key` that a queued error stands for, or none. `quoted` starts at the
// ICMP header of the datagram that caused the error. An ICMP error from the network is an
// answer (time exceeded, unreachable); an error the local host raised about our datagram
// (origin_local, e.g. a message too long for the route) is a send error with its errno.
// The queue hands over the quote from our ICMP header on: the error's own header, and with
// it the length field, is gone, so an extension structure is read where `extensions_at`
// says, else (a router from before RFC 4884) 128 bytes into the quoted datagram, taking its
// IPv4 header to be 20 bytes, and there only with a checksum.
std::optional<icmp_answer> parse_queued_error(const std::uint8_t* quoted, std::size_t size, const queued_error& error,
                                              const probe_key& key);

} // namespace hop
