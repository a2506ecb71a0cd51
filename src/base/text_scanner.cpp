#include "base/text_scanner.h"

namespace hop {

namespace {
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
} // namespace

void text_scanner::skip_space() {
    while (p_ != end_ && is_space(*p_)) ++p_;
}

bool text_scanner::read_token(std::string& out, std::size_t max_len) {
    out.clear();
    skip_space();
    if (p_ == end_) return false;
    const char* start = p_;
    while (p_ != end_ && !is_space(*p_)) ++p_;
    const auto len = static_cast<std::size_t>(p_ - start);
    out.assign(start, len < max_len ? len : max_len);
    return true;
}

std::string_view text_scanner::token_view(std::size_t max_len) {
    skip_space();
    const char* start = p_;
    while (p_ != end_ && !is_space(*p_) && static_cast<std::size_t>(p_ - start) < max_len) ++p_;
    return {start, static_cast<std::size_t>(p_ - start)};
}

bool text_scanner::read_number(bool& negative, std::uint64_t& magnitude) {
    skip_space();
    const char* q = p_;
    negative = false;
    if (q != end_ && (*q == '-' || *q == '+')) {
        negative = *q == '-';
        ++q;
    }
    if (q == end_ || !is_digit(*q)) return false;
    std::uint64_t v = 0;
    for (; q != end_ && is_digit(*q); ++q) {
        v = v * 10 + static_cast<std::uint64_t>(*q - '0');
        if (v > 0xFFFFFFFFu) v = 0xFFFFFFFFu + 1ull; // saturate: stays above 32 bits
    }
    p_ = q;
    magnitude = v;
    return true;
}

bool text_scanner::read_u32(std::uint32_t& out) {
    bool negative = false;
    std::uint64_t v = 0;
    if (!read_number(negative, v)) return false;
    const auto u = v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
    out = negative ? static_cast<std::uint32_t>(0u - u) : u;
    return true;
}

bool text_scanner::read_i32(std::int32_t& out) {
    bool negative = false;
    std::uint64_t v = 0;
    if (!read_number(negative, v)) return false;
    if (negative)
        out = v >= 0x80000000u ? INT32_MIN : -static_cast<std::int32_t>(v);
    else
        out = v >= 0x7FFFFFFFu ? INT32_MAX : static_cast<std::int32_t>(v);
    return true;
}

bool text_scanner::read_char(char& c) {
    if (p_ == end_) return false;
    c = *p_++;
    return true;
}

void text_scanner::skip_line() {
    while (p_ != end_) {
        if (*p_++ == '\n') return;
    }
}

} // namespace hop
