#include "base/text_scanner.h"

#include <cstring>

namespace hop {

text_scanner::text_scanner(text_input& input, std::size_t piece_size)
    : p_(nullptr), end_(nullptr), input_(&input),
      // Room for a piece and for the few characters of a number kept across pieces.
      buffer_(std::make_unique_for_overwrite<char[]>(piece_size + 64)), buffer_size_(piece_size + 64) {
    p_ = end_ = buffer_.get();
}

bool text_scanner::more() {
    if (input_ == nullptr) return false;
    // Only read_number (by at most a sign) and peek_line (by a short line) look ahead: what
    // is kept is always short.
    const std::size_t kept = static_cast<std::size_t>(end_ - p_);
    if (kept != 0 && p_ != buffer_.get()) std::memmove(buffer_.get(), p_, kept);
    p_ = buffer_.get();
    end_ = p_ + kept;
    const std::size_t n = input_->read_some(buffer_.get() + kept, buffer_size_ - kept);
    end_ += n;
    return n != 0;
}

std::size_t text_scanner::read_token_across(std::string& out, std::size_t max_len, const char* start) {
    out.clear();
    std::size_t length = 0;
    for (;;) {
        const auto run = static_cast<std::size_t>(p_ - start);
        if (out.size() < max_len) out.append(start, run < max_len - out.size() ? run : max_len - out.size());
        length += run;
        if (p_ != end_ || !more()) return length;
        start = p_;
        while (p_ != end_ && !is_space(*p_)) ++p_;
    }
}

void text_scanner::skip_line() {
    // Most lines end right where their last field does.
    if (p_ != end_ && *p_ == '\n') {
        ++p_;
        ++line_;
        return;
    }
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

std::string_view text_scanner::peek_line() {
    for (;;) {
        const auto held = static_cast<std::size_t>(end_ - p_);
        if (const void* nl = held != 0 ? std::memchr(p_, '\n', held) : nullptr)
            return {p_, static_cast<std::size_t>(static_cast<const char*>(nl) + 1 - p_)};
        // What more() keeps must stay short (it is moved to the front of the buffer) and leave
        // room for a read, or a 0 from it would look like the end of the text: a longer line
        // is not offered.
        if (held > long_line || (input_ != nullptr && held >= buffer_size_)) return {};
        if (!more()) return {p_, static_cast<std::size_t>(end_ - p_)}; // the text's last line
    }
}

} // namespace hop
