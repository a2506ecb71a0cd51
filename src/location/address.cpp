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
    for (int i = 0; i < 4; ++i)
        if (!part_in_range(i)) return false;
    return true;
}

namespace {

// The common form, one to four runs of one to three digits joined by single dots, read in
// one pass. Anything else (blanks, signs, long runs, stray characters) is left to the
// general reader, which gives the same parts for this form.
#if defined(__SSE2__)
// All sixteen bytes at once: which are digits, which are dots; then each part from the
// positions of the dots, without a branch per character.
bool parse_plain(std::string_view text, parsed_address& result) {
    const std::size_t len = text.size();
    if (len == 0 || len > 15) return false;
    alignas(16) unsigned char buf[18] = {};
    std::memcpy(buf + 2, text.data(), len); // two zero bytes before the text
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 2));
    const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8('0'));
    const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d);
    const unsigned in_text = (1u << len) - 1;
    const unsigned dots = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('.')))) & in_text;
    const unsigned digit_mask = static_cast<unsigned>(_mm_movemask_epi8(is_digit)) & in_text;
    if ((dots | digit_mask) != in_text) return false;
    // Clearing the lowest dot three times leaves nothing when there are at most three.
    unsigned three_cleared = dots & (dots - 1);
    three_cleared &= three_cleared - 1;
    three_cleared &= three_cleared - 1;
    if (three_cleared != 0) return false;
    const int count = 1 + (dots != 0) + ((dots & (dots - 1)) != 0) + (((dots & (dots - 1)) & ((dots & (dots - 1)) - 1)) != 0);

    alignas(16) unsigned char digit[18] = {};
    _mm_storeu_si128(reinterpret_cast<__m128i*>(digit + 2), _mm_and_si128(d, is_digit));
    unsigned rest = dots;
    unsigned start = 0;
    for (int i = 0; i < count; ++i) {
        const unsigned end = i + 1 < count ? static_cast<unsigned>(__builtin_ctz(rest)) : static_cast<unsigned>(len);
        rest &= rest - 1;
        const unsigned n = end - start;
        if (n - 1 > 2) return false; // one to three digits
        const unsigned char* e = digit + 2 + end;
        result.parts[i] = e[-1] + (n >= 2) * 10 * e[-2] + (n >= 3) * 100 * e[-3];
        start = end + 1;
    }
    result.count = count;
    return true;
}
#else
bool parse_plain(std::string_view text, parsed_address& result) {
    if (text.empty() || text.size() > 15) return false;
    int part = 0, digits = 0;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            if (++digits > 3) return false;
            value = value * 10 + (c - '0');
        } else if (c == '.' && digits > 0 && part < 3) {
            result.parts[part++] = value;
            value = 0;
            digits = 0;
        } else {
            return false;
        }
    }
    if (digits == 0) return false;
    result.parts[part] = value;
    result.count = part + 1;
    return true;
}
#endif

} // namespace

parsed_address parse_address(std::string_view text) {
    if (parsed_address plain; parse_plain(text, plain)) return plain;
    if (auto nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
    parsed_address result;
    int dots = 0;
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
