/*
 * Turns dotted decimal text into up to four numeric parts and a count. parse_address tries the
 * quick parser for plain digits and dots first and unpacks its 16-bit lanes; a count of 0 sends
 * the text to the general parser, which also takes blanks, signs and long numbers. Neither rejects
 * a part above 255: valid_prefix makes that check on the result. The quick parser has an SSE2 and
 * a portable form, which must accept the same texts and give the same values.
 */
#include "location/address.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace hop {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// One "%d": blanks, an optional sign, at least one digit. Values past the 32-bit range are
// kept saturated well outside 0..255 so they fail the range check instead of wrapping.
bool read_part(std::string_view text, std::size_t& pos, std::int64_t& value) {
    // Works on a copy of pos, so a failed read leaves pos and value untouched and the part stays
    // 0.
    std::size_t p = pos;
    while (p < text.size() && is_space(text[p])) ++p;
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
        negative = text[p] == '-';
        ++p;
    }
    if (p >= text.size() || text[p] < '0' || text[p] > '9') return false;
    std::int64_t v = 0;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
        // Once v reaches 2^40, further digits are passed over without being added, so v stays
        // below about 1.1e13 and cannot overflow.
        if (v < (std::int64_t{1} << 40)) v = v * 10 + (text[p] - '0');
        ++p;
    }
    value = negative ? -v : v;
    pos = p;
    return true;
}

} // namespace

bool parsed_address::valid_prefix() const {
    if (count < 1 || count > 4) return false;
    // Parts that were not read are 0 and pass, so all four can be checked whatever count says.
    for (int i = 0; i < 4; ++i)
        if (!part_in_range(i)) return false;
    return true;
}

namespace {

std::uint64_t load8(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
std::uint64_t load4(const char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

} // namespace

#if defined(__SSE2__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// The text's bytes go into one vector through two overlapping fixed-size loads, never
// beyond the text; then which bytes are digits and which are dots is known at once, and
// each part is read from the positions of the dots.
plain_address parse_plain_address(std::string_view text) {
    const std::size_t len = text.size();
    const char* p = text.data();
    if (len == 0 || len > 15) return {};
    std::uint64_t w0 = 0, w1 = 0;
    if (len >= 8) {
        w0 = load8(p);
        // The last eight bytes overlap w0, and the shift drops those w0 already has. With len 11
        // it is 40 bits, which leaves bytes 8 to 10.
        if (len > 8) w1 = load8(p + len - 8) >> (8 * (16 - len));
    } else if (len >= 4) {
        w0 = load4(p) | load4(p + len - 4) << (8 * (len - 4));
    } else {
        for (std::size_t i = 0; i < len; ++i) w0 |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    }
    const __m128i v = _mm_set_epi64x(static_cast<long long>(w1), static_cast<long long>(w0));
    const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8('0'));
    // As an unsigned byte, d is at most 9 just for digits: characters below '0' wrap to large
    // values.
    const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d);
    const unsigned in_text = (1u << len) - 1;
    const unsigned dots = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('.')))) & in_text;
    const unsigned digits = static_cast<unsigned>(_mm_movemask_epi8(is_digit)) & in_text;
    if ((dots | digits) != in_text) return {};
    // Each step clears the lowest set bit, so a result other than zero means one more dot.
    const unsigned one_cleared = dots & (dots - 1), two_cleared = one_cleared & (one_cleared - 1);
    if ((two_cleared & (two_cleared - 1)) != 0) return {}; // more than three dots
    const int count = 1 + (dots != 0) + (one_cleared != 0) + (two_cleared != 0);

    // The three spare bytes in front keep e[-3] inside the array even when the first part ends at
    // 1.
    alignas(16) unsigned char value[16 + 3] = {};
    _mm_storeu_si128(reinterpret_cast<__m128i*>(value + 3), _mm_and_si128(d, is_digit));
    plain_address result;
    unsigned rest = dots;
    unsigned start = 0;
    for (int i = 0; i < count; ++i) {
        const unsigned end = i + 1 < count ? static_cast<unsigned>(__builtin_ctz(rest)) : static_cast<unsigned>(len);
        rest &= rest - 1;
        const unsigned n = end - start;
        // An empty part has n = 0, and n - 1 then wraps to a huge unsigned value, so this rejects
        // it too.
        if (n - 1 > 2) return {}; // one to three digits
        const unsigned char* e = value + 3 + end;
        // For "192" this is 2 + 10 * 9 + 100 * 1.
        const std::uint64_t part = e[-1] + (n >= 2) * 10u * e[-2] + (n >= 3) * 100u * e[-3];
        result.parts16 |= part << (16 * i);
        start = end + 1;
    }
    result.count = count;
    return result;
}
#else
plain_address parse_plain_address(std::string_view text) {
    if (text.empty() || text.size() > 15) return {};
    plain_address result;
    int part = 0, digits = 0;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            if (++digits > 3) return {};
            value = value * 10 + static_cast<unsigned>(c - '0');
        } else if (c == '.' && digits > 0 && part < 3) {
            result.parts16 |= value << (16 * part++);
            value = 0;
            digits = 0;
        } else {
            return {};
        }
    }
    if (digits == 0) return {};
    result.parts16 |= value << (16 * part);
    result.count = part + 1;
    return result;
}
#endif

parsed_address parse_address(std::string_view text) {
    if (const plain_address plain = parse_plain_address(text); plain.count != 0) {
        parsed_address result;
        for (int i = 0; i < 4; ++i) result.parts[i] = static_cast<std::int64_t>((plain.parts16 >> (16 * i)) & 0xFFFF);
        result.count = plain.count;
        return result;
    }
    return parse_address_general(text);
}

parsed_address parse_address_general(std::string_view text) {
    if (auto nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
    parsed_address result;
    int dots = 0;
    // The count comes from the dots, not from what is read: "1.x.3" has count 3 and parts 1, 0, 0,
    // 0.
    for (std::size_t i = 1; i < text.size(); ++i)
        if (text[i] == '.') ++dots;
    result.count = dots + 1;
    if (dots > 3) return result;

    std::size_t pos = 0;
    for (int i = 0; i <= dots; ++i) {
        if (i > 0) {
            if (pos >= text.size() || text[pos] != '.') break;
            ++pos;
        }
        if (!read_part(text, pos, result.parts[i])) break;
    }
    return result;
}

} // namespace hop
