/*
 * Checks how addresses are written as text, which host names count as usable, and what resolve
 * gives for literal, empty and malformed input.
 */
#include "platform/linux/system_name_service.h"

#include <gtest/gtest.h>

#include <string>

#include "packet_builder.h"

namespace hop {
namespace {

TEST(dotted, writes_the_four_octets_in_wire_order) {
    for (const char* text : {"0.0.0.0", "192.0.2.1", "255.255.255.255", "10.200.3.40"})
        EXPECT_EQ(dotted(test::ip(text)), text);
}

TEST(usable_host_name, keeps_one_printable_token_of_at_most_255_characters) {
    struct row {
        std::string name;
        bool usable;
    };
    // The 255 and 256 rows pin the length limit from both sides; the explicit 8 keeps the NUL,
    // without which the name would end at "nul".
    const row rows[] = {
        {"r1.hop.test", true},
        {"a", true},
        {std::string(255, 'x'), true},
        {std::string(256, 'x'), false},
        {"", false},
        {"two words", false},
        {"tab\there", false},
        {"new\nline", false},
        {std::string("nul\0byte", 8), false},
        {"del\x7f", false},
        {"caf\xc3\xa9.example", false},
        {"under_score-and.dots", true},
    };
    for (const row& r : rows)
        EXPECT_EQ(usable_host_name(r.name), r.usable) << '"' << r.name << '"';
}

TEST(system_name_service, resolves_dotted_text_without_asking_anyone) {
    auto names = make_system_name_service();
    EXPECT_EQ(names->resolve("203.0.113.2"), test::ip("203.0.113.2"));
    EXPECT_EQ(names->resolve(""), std::nullopt);
    // The length 15 keeps the NUL and the tail; read as a C string, this would pass for 127.0.0.1.
    EXPECT_EQ(names->resolve(std::string("127.0.0.1\0.evil", 15)), std::nullopt);
    // IPv6 text has no IPv4 address.
    EXPECT_EQ(names->resolve("::1"), std::nullopt);
}

} // namespace
} // namespace hop
