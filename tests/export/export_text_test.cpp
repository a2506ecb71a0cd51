// The texts and numbers of the export formats: UTF-8 repair, the escapes of CSV, JSON and
// XML, and numbers that read back exactly and ignore the process locale.

#include "export/export_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace hop::test {
namespace {

const std::string fffd = "\xEF\xBF\xBD";

struct text_case {
    std::string in;
    std::string out;
};

TEST(ExportText, InvalidUtf8BecomesReplacementCharacters) {
    const text_case cases[] = {
        {"plain ascii", "plain ascii"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8C\x8D", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8C\x8D"}, // 2, 3, 4 bytes
        {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},                                                   // U+10FFFF
        {"a\x80z", "a" + fffd + "z"},                           // stray continuation
        {"\xC3", fffd},                                         // cut off at the end
        {"\xE2\x82z", fffd + "z"},                              // a cut-off start is one U+FFFD
        {"\xF0\x9F\x8C", fffd},                                 // cut off after three of four bytes
        {"\xC0\xAF", fffd + fffd},                              // overlong '/'
        {"\xE0\x80\xAF", fffd + fffd + fffd},                   // overlong, three bytes
        {"\xF0\x80\x80\xAF", fffd + fffd + fffd + fffd},        // overlong, four bytes
        {"\xED\xA0\x80", fffd + fffd + fffd},                   // a surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},        // beyond U+10FFFF
        {"\xF5\xFE\xFF", fffd + fffd + fffd},                   // bytes that never occur
        {std::string("nul\0in", 6), std::string("nul\0in", 6)}, // valid UTF-8; each format escapes it
    };
    for (const auto& c : cases) EXPECT_EQ(valid_utf8(c.in), c.out) << c.in;
}

TEST(ExportText, CsvFieldsAreQuotedOnlyWhenTheyMustBe) {
    const text_case cases[] = {
        {"", ""},
        {"r1.example.net", "r1.example.net"},
        {" blanks kept ", " blanks kept "},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"", "\"\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\rhere", "\"cr\rhere\""},
        {"tab\tand;semicolon", "tab\tand;semicolon"},
        {"bad\xFF,", "\"bad" + fffd + ",\""},
    };
    for (const auto& c : cases) EXPECT_EQ(csv_field(c.in), c.out) << c.in;
}

TEST(ExportText, JsonStringsEscapeQuotesBackslashesAndControls) {
    const text_case cases[] = {
        {"", "\"\""},
        {"r1.example.net", "\"r1.example.net\""},
        {"q\"b\\s/", "\"q\\\"b\\\\s/\""},
        {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
        {std::string("\0\x01\x1F", 3), "\"\\u0000\\u0001\\u001f\""},
        {"\x7F", "\"\x7F\""}, // DEL needs no escape in JSON
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
        {"\xC3(", "\"" + fffd + "(\""},
    };
    for (const auto& c : cases) EXPECT_EQ(json_string(c.in), c.out) << c.in;
}

TEST(ExportText, XmlTextEscapesMarkupAndReplacesWhatXmlCannotHold) {
    const text_case cases[] = {
        {"r1.example.net", "r1.example.net"},
        {"<a href=\"x\">&'</a>", "&lt;a href=&quot;x&quot;&gt;&amp;&apos;&lt;/a&gt;"},
        {"&amp;", "&amp;amp;"},
        {"tab\tline\n", "tab\tline\n"},
        {"cr\r", "cr&#13;"},
        {std::string("\0\x01\x1F", 3), fffd + fffd + fffd},
        {"\xEF\xBF\xBE\xEF\xBF\xBF", fffd + fffd}, // U+FFFE, U+FFFF
        {"\xEF\xBF\xBD", fffd},
        {"caf\xC3\xA9\x80", "caf\xC3\xA9" + fffd},
    };
    for (const auto& c : cases) EXPECT_EQ(xml_text(c.in), c.out) << c.in;
}

TEST(ExportText, DegreesAreShortestFixedDecimals) {
    const struct {
        double in;
        const char* out;
    } cases[] = {
        {52.373, "52.373"},
        {-0.12, "-0.12"},
        {180.0, "180"},
        {-180.0, "-180"},
        {0.0, "0"},
        {-0.0, "0"},
        {1e-5, "0.00001"},
        {-33.8688197, "-33.8688197"},
        {0.1 + 0.2, "0.30000000000000004"}, // the shortest text that reads back as this double
    };
    for (const auto& c : cases) EXPECT_EQ(degrees_text(c.in), c.out) << c.in;

    // Every text reads back as the double it was made from.
    for (double d = -180.0; d <= 180.0; d += 0.0137) {
        const std::string text = degrees_text(d);
        double back = 0.0;
        const auto r = std::from_chars(text.data(), text.data() + text.size(), back);
        ASSERT_EQ(r.ptr, text.data() + text.size()) << text;
        EXPECT_EQ(back, d) << text;
    }
}

TEST(ExportText, NumbersIgnoreACommaDecimalLocale) {
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed; the bootstrap makes it with localedef";
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    const std::string degrees = degrees_text(-37.87);
    const std::string ms = milliseconds_text(1500);
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(degrees, "-37.87");
    EXPECT_EQ(ms, "1.5");
}

TEST(ExportText, MillisecondsAreExactToTheMicrosecond) {
    const struct {
        std::int64_t in;
        const char* out;
    } cases[] = {
        {0, "0"},          {61, "0.061"},
        {1500, "1.5"},     {12000, "12"},
        {12345, "12.345"}, {1000001, "1000.001"},
        {-1500, "-1.5"},   {std::numeric_limits<std::int64_t>::min(), "-9223372036854775.808"},
    };
    for (const auto& c : cases) EXPECT_EQ(milliseconds_text(c.in), c.out) << c.in;
}

} // namespace
} // namespace hop::test
