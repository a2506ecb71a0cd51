#pragma once
// Reading the data files' text the way a C stream scanner reads its formats, over a byte
// buffer: tokens ("%s"), decimal numbers ("%d"), single characters ("%c").

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hop {

class text_scanner {
public:
    text_scanner(const char* data, std::size_t size) : p_(data), end_(data + size) {}

    bool at_end() const { return p_ == end_; }
    // Skips blanks, tabs, line ends, vertical tabs and form feeds.
    void skip_space();
    // "%s": skips white space, reads the next run of other characters. Keeps at most max_len
    // of them; the rest of the token is read and dropped. False at the end of the text.
    bool read_token(std::string& out, std::size_t max_len);
    // "%Ns": skips white space, then reads up to max_len characters that are not white space;
    // the rest of a longer token stays to be read next. Empty at the end of the text.
    std::string_view token_view(std::size_t max_len);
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

private:
    bool read_number(bool& negative, std::uint64_t& magnitude);

    const char* p_;
    const char* end_;
};

} // namespace hop
