#include "location/address.h"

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

parsed_address parse_address(std::string_view text) {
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
