#pragma once
// Reading the data files' text the way a C stream scanner reads its formats: tokens ("%s"),
// decimal numbers ("%d"), single characters ("%c") and lines. The text is either one buffer
// or pulled piece by piece from a text_input, so that a large file is never held whole.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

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

private:
    bool read_number(bool& negative, std::uint64_t& magnitude);
    // With the text read in pieces: keeps what is left after p_ and adds the next piece.
    // False when nothing was added.
    bool more();

    const char* p_;
    const char* end_;
    std::uint64_t line_ = 1;
    text_input* input_ = nullptr;
    std::unique_ptr<char[]> buffer_;
    std::size_t buffer_size_ = 0;
};

} // namespace hop
