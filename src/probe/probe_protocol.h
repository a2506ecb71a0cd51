#pragma once
// The line protocol between a prober and the probe helper (hopscope-probe). Pure functions of
// text: no sockets, no allocation beyond the returned strings.
//
// Every line is ASCII, fields separated by one space, ended by "\n", at most
// max_line_length bytes with the newline.
//   greeting (helper, once)  "ready" | "fatal" SP ERRNO | "refused" SP "setuid"
//   request  (to helper)     "probe" SP ID SP ADDRESS SP TTL SP TOS SP TIMEOUT_MS
//                              [SP METHOD SP PORT SP FLOW] [SP "loopback"]
//                          | "cancel" SP ID
//   answer   (from helper)   ID SP KIND SP ADDRESS SP RTT_US SP DETAIL
//   refusal  (from helper)   (ID | "-") SP "error" SP REASON
// ID is a decimal 0..4294967295 chosen by the prober; answers come back in any order and are
// matched by it. ADDRESS is dotted IPv4 (four decimals 0..255, no leading zeros) or IPv6 in
// its canonical text (RFC 5952, as to_text writes it), in a request for a link-local IPv6
// destination followed by "%" and the interface index in decimal (1..4294967295). TTL is
// 1..255, TOS 0..255, TIMEOUT_MS 0..600000 (below 1 is refused, see below). KIND is
// echo-reply, time-exceeded, unreachable, timeout or send-error; DETAIL is the ICMP code
// (0..255) for the first three, the errno (1..4095) for send-error and 0 for timeout.
// ADDRESS is 0.0.0.0 and RTT_US 0 when nothing answered. RTT_US is 0..600000000. REASON is
// one word of [a-z-]. A refusal names the ID when the request's ID could be read, "-"
// otherwise.
//
// Without METHOD the probe is an ICMP echo request. METHOD "udp" is a UDP datagram to PORT
// (1..65535), "tcp" a TCP SYN to PORT; FLOW (0..max_flows-1) picks the local port the probe
// comes from, one the helper holds for that flow of the method for as long as it runs, so
// every probe of a flow has the same addresses and ports. The helper builds every packet
// itself: a request names what to probe, never bytes to send. A UDP probe is answered by the
// time exceeded or unreachable that quotes it (the destination's port unreachable among
// them), a TCP probe by those or by the destination's SYN-ACK or RST, which comes back as
// echo-reply with DETAIL 0 for a SYN-ACK and 1 for a RST. UDP and TCP probes go to IPv4
// addresses only: a udp or tcp request to an IPv6 ADDRESS is refused as bad-family.
//
// "refused setuid" is the greeting of a helper whose real and effective user or group IDs
// differ (it was made setuid or setgid): it then serves nothing and ends.
//
// The helper probes the network and nothing else: it refuses a multicast (224.0.0.0/4), the
// limited broadcast (255.255.255.255), the broadcast address of one of the machine's own
// interfaces, an unspecified (0.0.0.0/8) destination, a loopback one (127.0.0.0/8) unless the
// request ends in "loopback" (the prober's own trace is of a loopback address); for IPv6 a
// multicast (ff00::/8), the unspecified (::), the loopback (::1, unless asked as above), an
// IPv4-mapped one (::ffff:0:0/96, bad-address) and a link-local one without its interface
// index (bad-address); and a
// TIMEOUT_MS below min_probe_timeout_ms. It keeps at most max_probes_in_flight probes
// waiting for their answers and sends at most probe_rate_per_second a second (after a first
// burst of probe_burst); a request beyond either is refused as busy. "cancel" forgets the probe of
// that ID, which then gets no answer: its client has stopped waiting, and the probe no longer
// counts as in flight. A cancel of an ID not in flight, or one already answered, does
// nothing; a cancel is never answered.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/ip_address.h"
#include "platform/icmp_prober.h"
#include "platform/probe_method.h"

namespace hop {

inline constexpr std::size_t max_line_length = 128;
inline constexpr int max_probe_timeout_ms = 600000;
inline constexpr int min_probe_timeout_ms = 1;
// The budget of one client (one helper serves one program). A fast trace keeps at most 16
// probes in flight and sends 29 at most (one a TTL), a slow one a probe at a time, so these
// leave a trace ample room and anyone else no flood.
inline constexpr std::size_t max_probes_in_flight = 16;
inline constexpr int probe_rate_per_second = 300;
inline constexpr int probe_burst = 300;

struct probe_request {
    std::uint32_t id = 0;
    ip_address destination;
    std::uint32_t scope_id = 0; // the interface of a link-local IPv6 destination; 0 otherwise
    int ttl = 1;
    int tos = 0;
    int timeout_ms = 0;
    bool loopback = false; // the prober means to probe a loopback address (127.0.0.0/8, ::1)
    probe_method method = probe_method::icmp;
    int port = 0; // udp and tcp: the destination port, 1..65535
    int flow = 0; // udp and tcp: 0..max_flows-1
};

// Whether `destination` lies in 127.0.0.0/8 or is ::1.
bool is_loopback(const ip_address& destination);

struct probe_answer {
    std::uint32_t id = 0;
    probe_reply reply;
};

// Why a request was refused; the reason word is what the refusal line carries.
enum class request_error : std::uint8_t {
    too_long,    // longer than max_line_length
    bad_command, // not a "probe" line
    bad_id,
    bad_address,
    bad_ttl,
    bad_tos,
    bad_timeout,
    extra_fields,  // something after the timeout
    busy,          // too many probes in flight, or too many a second (never from the parser)
    multicast,     // a destination in 224.0.0.0/4 or ff00::/8
    broadcast,     // 255.255.255.255, or (never from the parser) an interface's broadcast address
    unspecified,   // a destination in 0.0.0.0/8, or ::
    loopback,      // a destination in 127.0.0.0/8 or ::1 without the request's "loopback"
    short_timeout, // TIMEOUT_MS below min_probe_timeout_ms
    bad_port,      // a udp or tcp request's PORT outside 1..65535
    bad_flow,      // a udp or tcp request's FLOW outside 0..max_flows-1
    bad_family,    // a udp or tcp request to an IPv6 address (those go to IPv4 only)
};
inline constexpr request_error last_request_error = request_error::bad_family;

struct request_refusal {
    std::optional<std::uint32_t> id; // when the line's ID could be read
    request_error error = request_error::bad_command;
};

// A line as parsed: `line` is without its newline; a trailing "\r" is not accepted.
struct parsed_request {
    std::optional<probe_request> request; // set when the line was a good probe request
    std::optional<std::uint32_t> cancel;  // set when it was a good cancel: the ID to forget
    request_refusal refusal;              // when neither, why not
};
parsed_request parse_request(std::string_view line);
std::string format_request(const probe_request& request); // with its "\n"
std::string format_cancel(std::uint32_t id);              // with its "\n"

std::string_view request_error_word(request_error error);

// Lines from the helper: an answer, a refusal or a greeting.
struct helper_line {
    // setuid: the helper was made setuid or setgid and refused to run.
    enum class type : std::uint8_t { answer, refusal, ready, fatal, setuid };
    type what = type::answer;
    probe_answer answer;     // type::answer
    request_refusal refusal; // type::refusal
    int fatal_error = 0;     // type::fatal: the errno that kept the helper from starting
};
// None for a line that fits no form (the helper is then not to be trusted further).
std::optional<helper_line> parse_helper_line(std::string_view line);

// Each with its "\n". An answer whose reply holds values outside the grammar's bounds is
// written with them clamped into the bounds, so every written line parses.
std::string format_answer(const probe_answer& answer);
std::string format_refusal(const request_refusal& refusal);
std::string format_ready();
std::string format_fatal(int error);
std::string format_setuid_refusal();

// Why the helper refused a probe, as the program tells the user, e.g. "the probe helper does
// not probe multicast addresses".
std::string_view refusal_text(request_error error);

// Dotted IPv4 to network byte order, strict (no leading zeros, no spaces); none when bad.
// The other way is dotted() of platform/name_service.h.
std::optional<std::uint32_t> parse_dotted(std::string_view text);

// An ADDRESS field: dotted IPv4 as above, or IPv6 in exactly the text to_text gives it; none
// when bad. `scope_id`, when given, takes a "%INDEX" after a link-local IPv6 address (0
// without one); without it a "%" is refused.
std::optional<ip_address> parse_address_field(std::string_view text, std::uint32_t* scope_id = nullptr);

} // namespace hop
