/*
 * Turns the lines exchanged between a prober and its helper into structs and back, keeping no
 * state between calls. A request is written by format_request or format_cancel and read by
 * parse_request, which checks the syntax field by field and then asks refused() about the
 * destination, timeout and method. The helper's lines are written by the other format functions
 * and read by parse_helper_line. Readers and writers share the same limits and word tables, so a
 * change to the range or spelling of a field has to reach both directions.
 */
#include "probe/probe_protocol.h"

#include <array>
#include <charconv>
#include <cstring>

#include "platform/name_service.h"

namespace hop {

namespace {

constexpr int max_errno = 4095;
// 600000 ms gives 600000000 us. Both format_answer and parse_helper_line use it, so a clamped time
// is one the reader accepts.
constexpr std::int64_t max_rtt_us = static_cast<std::int64_t>(max_probe_timeout_ms) * 1000;

// Splits `line` at single spaces into at most N fields; false when there are more, or an
// empty field (two spaces, a leading or trailing space).
template <std::size_t N>
bool split(std::string_view line, std::array<std::string_view, N>& fields, std::size_t& count) {
    count = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t space = line.find(' ', start);
        const std::string_view field =
            line.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start);
        // The count is tested before the store, so with N = 5 a sixth field ends the split instead
        // of being written past the array. An empty line is one empty field and fails here too.
        if (field.empty() || count == N) return false;
        fields[count++] = field;
        if (space == std::string_view::npos) return true;
        start = space + 1;
    }
}

// A decimal of at most `max` without sign, leading zeros (other than "0" itself) or other
// characters.
std::optional<std::uint64_t> parse_number(std::string_view text, std::uint64_t max) {
    // Twenty digits are the most a 64-bit value can have. "0" passes, while "007" and "" do not,
    // so each number has a single spelling.
    if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit, so "12x" parses as 12 with `end`
    // short of the text and is refused. Twenty digits can still overflow, which comes back as an
    // error code. For an unsigned type it takes neither "-" nor "+".
    if (error != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
    return value;
}

std::optional<std::uint32_t> parse_id(std::string_view text) {
    // The bound is the largest 32-bit value, so the cast below loses nothing.
    const auto value = parse_number(text, 0xffffffffu);
    if (!value) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

// Only printable ASCII without spaces may stand in a line; anything else refuses it early.
bool clean(std::string_view line) {
    // Bytes from 0x80 up are refused whether char is signed or not: as negative values they fall
    // below 0x20, as positive ones above 0x7e.
    for (const char c : line)
        if (c < 0x20 || c > 0x7e) return false;
    return true;
}

// One table serves both directions: format_answer looks up the word of a kind, parse_helper_line
// the kind of a word.
struct kind_word {
    reply_kind kind;
    std::string_view word;
};
constexpr std::array<kind_word, 5> kind_words{{
    {reply_kind::echo_reply, "echo-reply"},
    {reply_kind::time_exceeded, "time-exceeded"},
    {reply_kind::unreachable, "unreachable"},
    {reply_kind::timeout, "timeout"},
    {reply_kind::send_error, "send-error"},
}};

// In the order of request_error.
constexpr std::array<std::string_view, 17> error_words{
    "too-long",    "bad-command",   "bad-id",   "bad-address", "bad-ttl",    "bad-tos",
    "bad-timeout", "extra-fields",  "busy",     "multicast",   "broadcast",  "unspecified",
    "loopback",    "short-timeout", "bad-port", "bad-flow",    "bad-family",
};
// This catches a reason added to the enum without its word, but not two words in the wrong order.
// The position in the table is the enum value, so the order has to be kept by hand.
static_assert(error_words.size() == static_cast<std::size_t>(last_request_error) + 1);

constexpr ip_address loopback6 = ip_address::from_groups({0, 0, 0, 0, 0, 0, 0, 1});

// The text of an address in a line: dotted IPv4, canonical IPv6.
std::string address_text(const ip_address& address) { return to_text(address); }

// Why the helper will not probe `request`, a well-formed one: it serves traces of the
// network, and a multicast or broadcast probe would be answered by a crowd, one to 0.0.0.0/8
// by no one.
std::optional<request_error> refused(const probe_request& request) {
    // A timeout of 0 is within the grammar and passes parse_request's own check, so it is refused
    // here, with a reason of its own.
    if (request.timeout_ms < min_probe_timeout_ms) return request_error::short_timeout;
    const ip_address& to = request.destination;
    if (to.is_v6()) {
        if (to.bytes()[0] == 0xff) return request_error::multicast;
        if (to.is_unspecified()) return request_error::unspecified;
        if (is_loopback(to) && !request.loopback) return request_error::loopback;
        if (to.is_v4_mapped() || (to.is_link_local() && request.scope_id == 0)) return request_error::bad_address;
        // Tested last, so a udp request to a multicast IPv6 address is refused as multicast, not
        // as bad-family.
        if (request.method != probe_method::icmp) return request_error::bad_family;
        return std::nullopt;
    }
    const std::uint8_t first = to.octets()[0];
    // Covers the limited broadcast only. The broadcast addresses of the machine's interfaces are
    // looked up by probe_session::handle, since this function works from the request alone.
    if (to.host_order() == 0xffffffffu) return request_error::broadcast;
    if (first >= 224 && first <= 239) return request_error::multicast;
    if (first == 0) return request_error::unspecified;
    if (first == 127 && !request.loopback) return request_error::loopback;
    return std::nullopt;
}

// The inverse of request_error_word: the index of the matching word is cast back to the enum.
std::optional<request_error> error_from_word(std::string_view word) {
    for (std::size_t i = 0; i < error_words.size(); ++i)
        if (error_words[i] == word) return static_cast<request_error>(i);
    return std::nullopt;
}

template <typename T>
T clamp(T value, T low, T high) {
    return value < low ? low : value > high ? high : value;
}

std::string with_newline(std::string text) {
    text.push_back('\n');
    return text;
}

// The method, port and flow of a udp or tcp request, with the space before them; nothing for
// an ICMP one.
std::string method_fields(const probe_request& request) {
    // Returning nothing keeps an ICMP request free of the three optional fields, which the parser
    // recognises by the word "udp" or "tcp" after the timeout.
    if (request.method == probe_method::icmp) return {};
    return ' ' + std::string(probe_method_name(request.method)) + ' ' + std::to_string(clamp(request.port, 1, 65535)) +
           ' ' + std::to_string(clamp(request.flow, 0, max_flows - 1));
}

} // namespace

bool is_loopback(const ip_address& destination) {
    return destination.is_v6() ? destination == loopback6 : destination.octets()[0] == 127;
}

std::optional<ip_address> parse_address_field(std::string_view text, std::uint32_t* scope_id) {
    // Cleared before any check, so the caller finds 0 rather than an old value when there is no
    // index or the parse fails.
    if (scope_id != nullptr) *scope_id = 0;
    // A colon decides the family: text without one can only be dotted IPv4, where a "%" then fails
    // as a bad octet.
    if (text.find(':') == std::string_view::npos) {
        const auto v4 = parse_dotted(text);
        if (!v4) return std::nullopt;
        return ip_address::from_network_order(*v4);
    }
    // Without a "%" this is npos, and substr(0, npos) below takes the whole text.
    const std::size_t percent = text.find('%');
    const auto address = parse_ip6_address(text.substr(0, percent));
    // Only the one text of each address, so that a line says a thing in one way.
    if (!address || to_text(*address) != text.substr(0, percent)) return std::nullopt;
    if (percent != std::string_view::npos) {
        // "fe80::1%3" yields fe80::1 and index 3. A caller that passes no scope_id, as
        // parse_helper_line does, has nowhere to put the index, so the field is refused rather
        // than the index dropped.
        if (scope_id == nullptr || !address->is_link_local()) return std::nullopt;
        const auto index = parse_number(text.substr(percent + 1), 0xffffffffu);
        // 0 stands for "no interface" in scope_id, so "%0" is refused instead of being taken as an
        // absent index.
        if (!index || *index == 0) return std::nullopt;
        *scope_id = static_cast<std::uint32_t>(*index);
    }
    return address;
}

std::string_view request_error_word(request_error error) {
    const auto index = static_cast<std::size_t>(error);
    // A value outside the enum still yields a word the reader knows, so the refusal line stays
    // well formed.
    return index < error_words.size() ? error_words[index] : std::string_view("bad-command");
}

std::optional<std::uint32_t> parse_dotted(std::string_view text) {
    std::array<std::uint8_t, 4> octets{};
    std::size_t start = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // The last octet runs to the end of the text. For "1.2.3.4.5" that piece is "4.5", which
        // parse_number refuses; for "1.2.3." it is empty and refused as well.
        const std::size_t dot = i < 3 ? text.find('.', start) : text.size();
        if (dot == std::string_view::npos) return std::nullopt;
        const auto value = parse_number(text.substr(start, dot - start), 255);
        if (!value || text.substr(start, dot - start).size() > 3) return std::nullopt;
        octets[i] = static_cast<std::uint8_t>(*value);
        start = dot + 1;
    }
    std::uint32_t address;
    std::memcpy(&address, octets.data(), sizeof address); // the first octet first: network order
    return address;
}

parsed_request parse_request(std::string_view line) {
    // Split at every single space: a missing or empty field (two spaces) then fails its own
    // check below, and so does any byte a field may not hold.
    constexpr std::size_t wanted = 10; // with the optional method, port, flow and "loopback"
    // The fields are views into `line`. Those the line lacks stay empty and can be read all the
    // same: "probe" alone leaves f[1] empty, which ends as bad-id.
    std::array<std::string_view, wanted> f{};
    std::size_t n = 0;
    // Fields past the tenth are counted but not stored. The loop stops once n is 11, which is
    // enough to know there are too many.
    for (std::size_t start = 0; n <= wanted;) {
        const std::size_t space = line.find(' ', start);
        if (n < wanted)
            f[n] = line.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start);
        ++n;
        if (space == std::string_view::npos) break;
        start = space + 1;
    }

    parsed_request out;
    // Named in the refusal whatever else is wrong.
    if (f[0] == "probe" || f[0] == "cancel") out.refusal.id = parse_id(f[1]);
    // Returns a copy of `out` with the reason set. The ID read above stays in it, so the prober
    // can match the refusal to its request.
    auto refuse = [&](request_error error) {
        out.refusal.error = error;
        return out;
    };
    // The newline is already gone, so 127 characters are the most that fit in 128 bytes.
    // take_requests keeps up to 128 characters of an overlong line, just enough for this test to
    // see it.
    if (line.size() >= max_line_length) return refuse(request_error::too_long);
    if (f[0] == "cancel") {
        if (!out.refusal.id) return refuse(request_error::bad_id);
        // An empty field counts, so "cancel 7 " with its trailing space has three fields and is
        // refused.
        if (n > 2) return refuse(request_error::extra_fields);
        out.cancel = out.refusal.id;
        return out;
    }
    if (f[0] != "probe") return refuse(request_error::bad_command);
    if (!out.refusal.id) return refuse(request_error::bad_id);
    std::uint32_t scope_id = 0;
    const auto address = parse_address_field(f[2], &scope_id);
    if (!address) return refuse(request_error::bad_address);
    const auto ttl = parse_number(f[3], 255);
    if (!ttl || *ttl < 1) return refuse(request_error::bad_ttl);
    const auto tos = parse_number(f[4], 255);
    if (!tos) return refuse(request_error::bad_tos);
    const auto timeout = parse_number(f[5], max_probe_timeout_ms);
    if (!timeout) return refuse(request_error::bad_timeout);

    probe_request request;
    std::size_t next = 6; // the first field after the timeout
    if (n > next && (f[next] == "udp" || f[next] == "tcp")) {
        request.method = f[next] == "udp" ? probe_method::udp : probe_method::tcp;
        const auto port = n > next + 1 ? parse_number(f[next + 1], 65535) : std::nullopt;
        if (!port || *port < 1) return refuse(request_error::bad_port);
        const auto flow = n > next + 2 ? parse_number(f[next + 2], max_flows - 1) : std::nullopt;
        if (!flow) return refuse(request_error::bad_flow);
        request.port = static_cast<int>(*port);
        request.flow = static_cast<int>(*flow);
        next += 3;
    }
    // The count is tested first, so f[next] is read only when that field exists and is the last
    // one. With next at most 9, the index stays inside the array.
    request.loopback = n == next + 1 && f[next] == "loopback";
    if (n > next + 1 || (n == next + 1 && !request.loopback)) return refuse(request_error::extra_fields);

    request.id = *out.refusal.id;
    request.destination = *address;
    request.scope_id = scope_id;
    request.ttl = static_cast<int>(*ttl);
    request.tos = static_cast<int>(*tos);
    request.timeout_ms = static_cast<int>(*timeout);
    // Runs after every field has parsed, so a malformed line is named for its syntax before its
    // destination is judged.
    if (const auto error = refused(request)) return refuse(*error);
    out.request = request;
    return out;
}

std::string format_request(const probe_request& request) {
    std::string address = address_text(request.destination);
    // parse_address_field takes an index after link-local addresses only, so scope_id must be 0
    // for other IPv6 destinations or the helper answers bad-address.
    if (request.destination.is_v6() && request.scope_id != 0) address += '%' + std::to_string(request.scope_id);
    // Values are clamped into the grammar's ranges. The timeout's lower bound is 0, not 1, so a
    // timeout of 0 reaches the helper as such and is refused there as short-timeout.
    return with_newline("probe " + std::to_string(request.id) + ' ' + address + ' ' +
                        std::to_string(clamp(request.ttl, 1, 255)) + ' ' + std::to_string(clamp(request.tos, 0, 255)) +
                        ' ' + std::to_string(clamp(request.timeout_ms, 0, max_probe_timeout_ms)) +
                        method_fields(request) + (request.loopback ? " loopback" : ""));
}

std::string format_cancel(std::uint32_t id) { return with_newline("cancel " + std::to_string(id)); }

std::string format_answer(const probe_answer& answer) {
    const probe_reply& r = answer.reply;
    // Stands when the kind is not in the table, so the line still has a word the reader knows.
    std::string_view word = "timeout";
    for (const auto& k : kind_words)
        if (k.kind == r.kind) word = k.word;
    const bool answered = r.answered();
    long detail = 0;
    if (answered)
        detail = r.icmp_code;
    else if (r.kind == reply_kind::send_error)
        detail = clamp<long>(r.error, 1, max_errno);
    // Whatever address or time an unanswered reply holds is left out, since the reader refuses
    // such a line unless both are zero.
    const ip_address address = answered ? r.address : ip_address();
    const std::int64_t rtt = answered ? clamp<std::int64_t>(r.rtt_us, 0, max_rtt_us) : 0;
    std::string line = std::to_string(answer.id);
    line += ' ';
    line += word;
    line += ' ' + address_text(address) + ' ' + std::to_string(rtt) + ' ' + std::to_string(detail);
    return with_newline(std::move(line));
}

// "-" takes the place of an ID that could not be read; parse_helper_line turns it back into an
// empty one.
std::string format_refusal(const request_refusal& refusal) {
    std::string line = refusal.id ? std::to_string(*refusal.id) : std::string("-");
    line += " error ";
    line += request_error_word(refusal.error);
    return with_newline(std::move(line));
}

std::string format_ready() { return "ready\n"; }

// An error of 0 is written as 1, because the reader refuses "fatal 0".
std::string format_fatal(int error) { return "fatal " + std::to_string(clamp(error, 1, max_errno)) + '\n'; }

std::string format_setuid_refusal() { return "refused setuid\n"; }

// The limits stand in these texts as literals, so a change to min_probe_timeout_ms or
// max_probe_timeout_ms has to be repeated here. The default covers too_long, bad_command, bad_id,
// bad_address and extra_fields.
std::string_view refusal_text(request_error error) {
    switch (error) {
    case request_error::busy: return "the probe helper is busy (too many probes at once or in the last second)";
    case request_error::multicast: return "the probe helper does not probe multicast addresses";
    case request_error::broadcast: return "the probe helper does not probe broadcast addresses";
    case request_error::unspecified: return "the probe helper does not probe addresses in 0.0.0.0/8";
    case request_error::loopback: return "the probe helper probes a loopback address only when asked to";
    case request_error::short_timeout: return "the probe helper needs a probe timeout of at least 1 ms";
    case request_error::bad_ttl: return "the probe helper needs a TTL of 1 to 255";
    case request_error::bad_tos: return "the probe helper needs a TOS of 0 to 255";
    case request_error::bad_timeout: return "the probe helper needs a probe timeout of at most 600000 ms";
    case request_error::bad_port: return "the probe helper needs a port of 1 to 65535";
    case request_error::bad_flow: return "the probe helper probes at most 16 flows";
    case request_error::bad_family: return "the probe helper sends UDP and TCP probes to IPv4 addresses only";
    default: return "the probe helper could not read the request";
    }
}

std::optional<helper_line> parse_helper_line(std::string_view line) {
    std::array<std::string_view, 5> f;
    std::size_t n = 0;
    // Five fields are the most a helper line has, so a longer one already fails in split. After
    // this the forms are told apart by their field count and fixed words.
    if (line.size() >= max_line_length || !clean(line) || !split(line, f, n)) return std::nullopt;
    helper_line out;
    if (n == 1 && f[0] == "ready") {
        out.what = helper_line::type::ready;
        return out;
    }
    if (n == 2 && f[0] == "refused" && f[1] == "setuid") {
        out.what = helper_line::type::setuid;
        return out;
    }
    if (n == 2 && f[0] == "fatal") {
        const auto error = parse_number(f[1], max_errno);
        if (!error || *error < 1) return std::nullopt;
        out.what = helper_line::type::fatal;
        out.fatal_error = static_cast<int>(*error);
        return out;
    }
    if (n == 3 && f[1] == "error") {
        out.what = helper_line::type::refusal;
        if (f[0] != "-") {
            out.refusal.id = parse_id(f[0]);
            // Without this check an unreadable ID would look the same as "-", a refusal that names
            // no request.
            if (!out.refusal.id) return std::nullopt;
        }
        const auto error = error_from_word(f[2]);
        if (!error) return std::nullopt;
        out.refusal.error = *error;
        return out;
    }
    if (n != 5) return std::nullopt;
    const auto id = parse_id(f[0]);
    // No scope_id is passed, so an answer's address with a "%INDEX" makes the whole line invalid.
    const auto address = parse_address_field(f[2]);
    const auto rtt = parse_number(f[3], max_rtt_us);
    const auto detail = parse_number(f[4], max_errno);
    if (!id || !address || !rtt || !detail) return std::nullopt;
    probe_reply& r = out.answer.reply;
    bool known = false;
    for (const auto& k : kind_words)
        if (k.word == f[1]) {
            r.kind = k.kind;
            known = true;
        }
    if (!known) return std::nullopt;
    if (r.answered()) {
        // The detail was parsed up to 4095 to leave room for an errno. An ICMP code has to fit in
        // one byte, so 256 is refused here rather than cut to 0 by the cast.
        if (*detail > 255) return std::nullopt;
        r.icmp_code = static_cast<std::uint8_t>(*detail);
        r.address = *address;
        r.rtt_us = static_cast<std::int64_t>(*rtt);
    } else {
        // Nothing answered: no address, no time; a send error has its errno, a timeout none.
        if (*address != ip_address() || *rtt != 0) return std::nullopt;
        // The two sides must agree: "send-error" with detail 0 and "timeout" with detail 5 are
        // both refused.
        if ((r.kind == reply_kind::send_error) != (*detail != 0)) return std::nullopt;
        r.error = static_cast<std::int32_t>(*detail);
    }
    out.answer.id = *id;
    out.what = helper_line::type::answer;
    return out;
}

} // namespace hop
