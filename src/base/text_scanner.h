#pragma once
// Reading the data files' text the way a C stream scanner reads its formats: tokens ("%s"),
// decimal numbers ("%d"), single characters ("%c") and lines. The text is either one buffer
// or pulled piece by piece from a text_input, so that a large file is never held whole.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace hop {

// Where a scanner's text comes from when it is read in pieces.
class text_input {
public:
    virtual ~text_input() = default;
    // Copies up to n further bytes of the text to `to`: the count, 0 at the end.
    virtual std::size_t read_some(char* to, std::size_t n) = 0;
};

class text_scanner {
public:
    // Over a text held whole.
    text_scanner(const char* data, std::size_t size) : p_(data), end_(data + size) {}
    // Over a text read from input in pieces of about piece_size bytes.
    explicit text_scanner(text_input& input, std::size_t piece_size = 256 * 1024);

    bool at_end() { return p_ == end_ && !more(); }
    // The line (from 1) the next character is on.
    std::uint64_t line() const { return line_; }

    // Skips blanks, tabs, line ends, vertical tabs and form feeds.
    void skip_space();
    // "%s": skips white space, reads the next run of other characters. Keeps at most max_len
    // of them in out; the rest of the token is read and dropped. Returns the token's whole
    // length: 0 at the end of the text.
    std::size_t read_token(std::string& out, std::size_t max_len);
    // "%d" into an unsigned 32-bit value: skips white space, an optional sign, decimal digits
    // (a minus sign negates modulo 2^32; magnitudes past 32 bits saturate). False, consuming
    // only the white space, when no digit follows.
    bool read_u32(std::uint32_t& out);
    // "%d" into a signed 32-bit value, saturating at its range.
    bool read_i32(std::int32_t& out);
    // "%c": the next character, white space included. False at the end of the text.
    bool read_char(char& c);
    // Skips up to and including the next line end, or to the end of the text.
    void skip_line();
    // Reads up to and including the next line end, or to the end of the text, keeping at most
    // max_len characters (line end excluded) in out, and the line's whole length (line end
    // excluded) in length. False at the end of the text.
    bool read_line(std::string& out, std::size_t max_len, std::size_t& length);

    // The rest of the current line, its line end included (none on a last line without one),
    // for a reader that parses its common lines at once and leaves the others to the calls
    // above. Reads the next piece in when the line runs past what is held. Empty at the end of
    // the text, and when the line is longer than what a piece can hold with it.
    std::string_view peek_line();
    // Moves past the line peek_line gave.
    void skip_peeked(std::string_view line) {
        p_ += line.size();
        line_ += !line.empty() && line.back() == '\n';
    }

private:
    static bool is_space(char c) { return c == ' ' || static_cast<unsigned char>(c - '\t') < 5; } // \t \n \v \f \r
    static bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }
    bool read_number(bool& negative, std::uint64_t& magnitude);
    // The rest of read_token for a token that reaches the end of a piece, from start on.
    std::size_t read_token_across(std::string& out, std::size_t max_len, const char* start);
    // With the text read in pieces: keeps what is left after p_ and adds the next piece.
    // False when nothing was added.
    bool more();

    const char* p_;
    const char* end_;
    std::uint64_t line_ = 1;
    text_input* input_ = nullptr;
    std::unique_ptr<char[]> buffer_;
    std::size_t buffer_size_ = 0;
    // The most of a line peek_line keeps across pieces.
    static constexpr std::size_t long_line = 256;
};

// The readers' inner loops, kept inline: a city or cache line calls them a dozen times. Only
// the refill between pieces is out of line.

inline void text_scanner::skip_space() {
    do {
        while (p_ != end_ && is_space(*p_)) line_ += *p_++ == '\n';
    } while (p_ == end_ && more());
}

inline std::size_t text_scanner::read_token(std::string& out, std::size_t max_len) {
    skip_space();
    const char* start = p_;
    while (p_ != end_ && !is_space(*p_)) ++p_;
    const auto length = static_cast<std::size_t>(p_ - start);
    if (p_ == end_ && input_ != nullptr) return read_token_across(out, max_len, start);
    out.assign(start, length < max_len ? length : max_len);
    return length;
}

inline bool text_scanner::read_number(bool& negative, std::uint64_t& magnitude) {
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

inline bool text_scanner::read_u32(std::uint32_t& out) {
    bool negative = false;
    std::uint64_t v = 0;
    if (!read_number(negative, v)) return false;
    const auto u = v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
    out = negative ? static_cast<std::uint32_t>(0u - u) : u;
    return true;
}

inline bool text_scanner::read_i32(std::int32_t& out) {
    bool negative = false;
    std::uint64_t v = 0;
    if (!read_number(negative, v)) return false;
    if (negative)
        out = v >= 0x80000000u ? INT32_MIN : -static_cast<std::int32_t>(v);
    else
        out = v >= 0x7FFFFFFFu ? INT32_MAX : static_cast<std::int32_t>(v);
    return true;
}

inline bool text_scanner::read_char(char& c) {
    if (p_ == end_ && !more()) return false;
    c = *p_++;
    line_ += c == '\n';
    return true;
}

} // namespace hop
