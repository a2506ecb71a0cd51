#pragma once
// The pieces of text every export format is made of: texts made valid UTF-8 and escaped for
// the format, and numbers written the same whatever the process locale.

#include <cstdint>
#include <string>
#include <string_view>

namespace hop {

// `text` as valid UTF-8: what is not a well-formed sequence (a stray continuation byte, a
// sequence cut off, an overlong form, a surrogate, a value beyond U+10FFFF) becomes U+FFFD,
// one for each byte that cannot start a sequence and one for each cut-off start of a sequence
// (so "\xE2\x82x" gives U+FFFD then "x"). A hop's name may come from a trace file holding any
// byte, and an export must stay readable as UTF-8 whatever one name holds.
std::string valid_utf8(std::string_view text);

// One field of a CSV record: as it stands, or between double quotes, with each quote
// doubled, when it holds a comma, a quote, a carriage return or a line feed (RFC 4180).
std::string csv_field(std::string_view text);

// A JSON string with its quotes: the quote, the backslash and every control character
// escaped (RFC 8259), the text made valid UTF-8 first.
std::string json_string(std::string_view text);

// Text for the content of an XML element: the five markup characters as entities, a carriage
// return as a character reference (a parser would turn a bare one into a line feed), and the
// characters XML 1.0 cannot hold at all (control characters other than tab and line feed,
// U+FFFE, U+FFFF) as U+FFFD, the text made valid UTF-8 first.
std::string xml_text(std::string_view text);

// Degrees in the shortest fixed-point form that reads back as the same double ("52.373",
// "-0.12", "180"), always with '.' as the decimal mark and never in exponent form; minus
// zero is written "0".
std::string degrees_text(double degrees);

// A round trip in microseconds as milliseconds, exactly, without trailing zeros: 61 gives
// "0.061", 12000 gives "12", 1500 gives "1.5".
std::string milliseconds_text(std::int64_t microseconds);

// The parts one after the other. Built by appending, as GCC 12 warns falsely (-Wrestrict)
// about `"literal" + std::string` when optimising.
template <class... Parts>
std::string concat(const Parts&... parts) {
    std::string out;
    (out.append(std::string_view(parts)), ...);
    return out;
}

} // namespace hop
