/*
 * Converts IP addresses to and from text and builds the names used for reverse DNS look-ups. The
 * parsers accept only a whole, well-formed text and otherwise return none. They build on each
 * other: the literal parser strips brackets and zone before calling the IPv6 parser, which in turn
 * calls the IPv4 parser for a dotted ending. The functions share no state, so they can be called
 * in any order.
 */
#include "base/ip_address.h"

#include <cstdio>

namespace hop {

namespace {

std::string v4_text(const std::array<std::uint8_t, 4>& b) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned{b[0]}, unsigned{b[1]}, unsigned{b[2]}, unsigned{b[3]});
    return text;
}

std::string v6_text(const ip_address& address) {
    const std::array<std::uint8_t, 16> bytes = address.bytes();
    const std::array<std::uint16_t, 8> groups = address.groups();
    std::size_t last = 8; // groups written in hexadecimal; the IPv4-mapped form ends in a.b.c.d
    if (address.is_v4_mapped()) last = 6;

    // The longest run of zero groups, the first of equal ones; a single zero is written out.
    std::size_t best_start = 0, best_length = 0;
    for (std::size_t i = 0; i < last;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < last && groups[j] == 0) ++j;
        if (j - i > best_length) {
            best_start = i;
            best_length = j - i;
        }
        i = j;
    }
    if (best_length < 2) best_length = 0;

    std::string text;
    char group[8];
    for (std::size_t i = 0; i < last; ++i) {
        // For 2001:db8:0:0:1:0:0:1 the run at group 2 wins over the equal one at 5, giving
        // 2001:db8::1:0:0:1. The index moves to the run's last group and the loop's own step
        // passes it.
        if (best_length != 0 && i == best_start) {
            text += "::";
            i += best_length - 1;
            continue;
        }
        // After "::" the separator is already there; another colon would make the text invalid.
        if (!text.empty() && text.back() != ':') text += ':';
        std::snprintf(group, sizeof group, "%x", unsigned{groups[i]});
        text += group;
    }
    if (last == 6) {
        // The six groups before it have always written something, so back() has a character to
        // read. The result looks like ::ffff:192.0.2.1.
        if (text.back() != ':') text += ':';
        text += v4_text({bytes[12], bytes[13], bytes[14], bytes[15]});
    }
    return text;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_zone_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_' || c == '@';
}

} // namespace

std::string to_text(ip_address address) {
    if (address.is_v6()) return v6_text(address);
    return v4_text(address.octets());
}

std::optional<ip_address> parse_ip_address(std::string_view text) {
    std::array<std::uint8_t, 4> octets{};
    std::size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (pos >= text.size() || text[pos] != '.') return std::nullopt;
            ++pos;
        }
        const std::size_t start = pos;
        unsigned value = 0;
        // Stops after three digits, so value can't exceed 999. A fourth digit stays unread and
        // fails as a missing dot or as text left over.
        while (pos < text.size() && pos - start < 3 && text[pos] >= '0' && text[pos] <= '9')
            value = value * 10 + static_cast<unsigned>(text[pos++] - '0');
        const std::size_t digits = pos - start;
        // Leading zeros are refused since some readers take them as octal: "0" passes, "01"
        // doesn't.
        if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return std::nullopt;
        octets[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value);
    }
    if (pos != text.size()) return std::nullopt;
    return ip_address::from_octets(octets[0], octets[1], octets[2], octets[3]);
}

// Collects groups into head until a "::" is met and into tail after it; the width of the gap is
// known only once both are counted.
std::optional<ip_address> parse_ip6_address(std::string_view text) {
    // The groups before the "::" and after it; without one, all are in `head`.
    std::array<std::uint16_t, 8> head{}, tail{};
    std::size_t heads = 0, tails = 0;
    bool gap = false;
    std::size_t pos = 0;
    if (text.size() >= 2 && text[0] == ':' && text[1] == ':') {
        gap = true;
        pos = 2;
    } else if (text.empty() || text[0] == ':') {
        return std::nullopt;
    }
    while (pos < text.size()) {
        std::size_t end = pos;
        while (end < text.size() && text[end] != ':') ++end;
        const std::string_view field = text.substr(pos, end - pos);
        if (field.empty()) return std::nullopt; // ":::" or a second "::"
        std::array<std::uint16_t, 8>& groups = gap ? tail : head;
        std::size_t& count = gap ? tails : heads;
        if (field.find('.') != std::string_view::npos) {
            // An embedded IPv4 address stands for the last two groups.
            if (end != text.size() || heads + tails + 2 > 8) return std::nullopt;
            const std::optional<ip_address> v4 = parse_ip_address(field);
            if (!v4) return std::nullopt;
            groups[count++] = static_cast<std::uint16_t>(v4->host_order() >> 16);
            groups[count++] = static_cast<std::uint16_t>(v4->host_order() & 0xffff);
            break;
        }
        // Four hex digits fit 16 bits, and the limit on the total keeps count inside its array.
        if (field.size() > 4 || heads + tails >= 8) return std::nullopt;
        unsigned value = 0;
        for (const char c : field) {
            const int digit = hex_value(c);
            if (digit < 0) return std::nullopt;
            value = value << 4 | static_cast<unsigned>(digit);
        }
        groups[count++] = static_cast<std::uint16_t>(value);
        if (end == text.size()) break;
        // Both colons are skipped here. When the text ends with them, as in fe80::, the loop ends
        // with an empty tail.
        if (end + 1 < text.size() && text[end + 1] == ':') {
            if (gap) return std::nullopt;
            gap = true;
            pos = end + 2;
        } else {
            pos = end + 1;
            if (pos == text.size()) return std::nullopt; // a lone trailing colon
        }
    }
    // "::" stands for at least one group.
    if (gap ? heads + tails > 7 : heads != 8) return std::nullopt;
    // The tail is set against the end and the gap stays zero: fe80::1:2 has one head group, at 0,
    // and two tail groups, at 6 and 7.
    std::array<std::uint16_t, 8> groups{};
    for (std::size_t i = 0; i < heads; ++i) groups[i] = head[i];
    for (std::size_t i = 0; i < tails; ++i) groups[8 - tails + i] = tail[i];
    return ip_address::from_groups(groups);
}

// The order decides nothing but speed: IPv6 text needs a colon, which the IPv4 parser refuses.
std::optional<ip_address> parse_address_text(std::string_view text) {
    if (const std::optional<ip_address> v4 = parse_ip_address(text)) return v4;
    return parse_ip6_address(text);
}

std::optional<ip6_literal> parse_ip6_literal(std::string_view text) {
    if (!text.empty() && text.front() == '[') {
        if (text.size() < 2 || text.back() != ']') return std::nullopt;
        text = text.substr(1, text.size() - 2);
    }
    ip6_literal literal;
    // Splits at the first percent sign; a second one fails as a zone character.
    if (const std::size_t percent = text.find('%'); percent != std::string_view::npos) {
        const std::string_view zone = text.substr(percent + 1);
        if (zone.empty() || zone.size() > 15) return std::nullopt;
        for (const char c : zone)
            if (!is_zone_char(c)) return std::nullopt;
        literal.zone = std::string(zone);
        text = text.substr(0, percent);
    }
    const std::optional<ip_address> address = parse_ip6_address(text);
    // A zone is accepted only with a link-local address: fe80::1%eth0 is read, 2001:db8::1%eth0 is
    // not.
    if (!address || (!literal.zone.empty() && !address->is_link_local())) return std::nullopt;
    literal.address = *address;
    return literal;
}

std::string reverse_lookup_name(const ip_address& address) {
    if (address.is_v4()) {
        const std::array<std::uint8_t, 4> b = address.octets();
        return v4_text({b[3], b[2], b[1], b[0]}) + ".in-addr.arpa";
    }
    static constexpr char digits[] = "0123456789abcdef";
    const std::array<std::uint8_t, 16> bytes = address.bytes();
    std::string name;
    // 32 hex digits with a dot each make 64 characters, and the ending adds 8.
    name.reserve(72);
    // The test steps i down before the body, which therefore sees 15 to 0 without the unsigned
    // index wrapping inside it. The low half of each byte goes first: a last byte of 0x01 gives
    // "1.0.".
    for (std::size_t i = bytes.size(); i-- > 0;) {
        name += digits[bytes[i] & 0x0f];
        name += '.';
        name += digits[bytes[i] >> 4];
        name += '.';
    }
    return name + "ip6.arpa";
}

} // namespace hop
