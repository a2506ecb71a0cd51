#include "base/text_scanner.h"

#include <cstring>

namespace hop {

namespace {
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
} // namespace

text_scanner::text_scanner(text_input& input, std::size_t piece_size)
    : p_(nullptr), end_(nullptr), input_(&input),
      // Room for a piece and for the few characters of a number kept across pieces.
      buffer_(std::make_unique_for_overwrite<char[]>(piece_size + 64)), buffer_size_(piece_size + 64) {
    p_ = end_ = buffer_.get();
}

bool text_scanner::more() {
    if (input_ == nullptr) return false;
    // Only read_number looks ahead, and by at most a sign: what is kept is always short.
    const std::size_t kept = static_cast<std::size_t>(end_ - p_);
    if (kept != 0 && p_ != buffer_.get()) std::memmove(buffer_.get(), p_, kept);
    p_ = buffer_.get();
    end_ = p_ + kept;
    const std::size_t n = input_->read_some(buffer_.get() + kept, buffer_size_ - kept);
    end_ += n;
    return n != 0;
}

void text_scanner::skip_space() {
    do {
        while (p_ != end_ && is_space(*p_)) line_ += *p_++ == '\n';
    } while (p_ == end_ && more());
}

std::size_t text_scanner::read_token(std::string& out, std::size_t max_len) {
    out.clear();
    skip_space();
    std::size_t length = 0;
    do {
        const char* start = p_;
        while (p_ != end_ && !is_space(*p_)) ++p_;
        const auto run = static_cast<std::size_t>(p_ - start);
        if (out.size() < max_len) out.append(start, run < max_len - out.size() ? run : max_len - out.size());
        length += run;
    } while (p_ == end_ && more());
    return length;
}

bool text_scanner::read_number(bool& negative, std::uint64_t& magnitude) {
    skip_space();
    negative = false;
    if (p_ == end_ && !more()) return false;
    // The sign stays unread until a digit follows it.
    std::size_t sign = 0;
    if (*p_ == '-' || *p_ == '+') {
        sign = 1;
        if (end_ - p_ < 2 && (!more() || end_ - p_ < 2)) return false;
    }
    if (!is_digit(p_[sign])) return false;
    negative = sign != 0 && *p_ == '-';
    p_ += sign;
    std::uint64_t v = 0;
    do {
        for (; p_ != end_ && is_digit(*p_); ++p_) {
            v = v * 10 + static_cast<std::uint64_t>(*p_ - '0');
            if (v > 0xFFFFFFFFu) v = 0xFFFFFFFFu + 1ull; // saturate: stays above 32 bits
        }
    } while (p_ == end_ && more());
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
    if (p_ == end_ && !more()) return false;
    c = *p_++;
    line_ += c == '\n';
    return true;
}

void text_scanner::skip_line() {
    do {
        const void* nl = p_ != end_ ? std::memchr(p_, '\n', static_cast<std::size_t>(end_ - p_)) : nullptr;
        if (nl != nullptr) {
            p_ = static_cast<const char*>(nl) + 1;
            ++line_;
            return;
        }
        p_ = end_;
    } while (more());
}

bool text_scanner::read_line(std::string& out, std::size_t max_len, std::size_t& length) {
    out.clear();
    length = 0;
    if (at_end()) return false;
    do {
        const char* start = p_;
        const void* nl = p_ != end_ ? std::memchr(p_, '\n', static_cast<std::size_t>(end_ - p_)) : nullptr;
        p_ = nl != nullptr ? static_cast<const char*>(nl) : end_;
        const auto run = static_cast<std::size_t>(p_ - start);
        if (out.size() < max_len) out.append(start, run < max_len - out.size() ? run : max_len - out.size());
        length += run;
        if (nl != nullptr) {
            ++p_;
            ++line_;
            return true;
        }
    } while (more());
    return true;
}

} // namespace hop
