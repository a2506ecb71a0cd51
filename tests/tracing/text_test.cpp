/*
 * Checks the text that goes into a trace and the text shown for its results. Typed input is cut to
 * its first word and remembered in a history; a host name that is not one printable token gives
 * way to the address. Row cells are then built from a row's data, with separate rules for hops,
 * rows read from a file and messages. The tests share no state: each builds its own rows or
 * history and compares exact strings, padding included.
 */
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tracing/destination.h"
#include "tracing/hop_name.h"
#include "tracing/row_text.h"

namespace hop {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Tabs separate words just as spaces do, and input with nothing but blanks gives an empty word,
// not an error.
TEST(FirstWordTest, TakesTheFirstBlankDelimitedWord) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"example.com", "example.com"},
        {"   example.com", "example.com"},
        {"example.com extra words", "example.com"},
        {"  a  b ", "a"},
        {"", ""},
        {"     ", ""},
        {"\texample.com\t", "example.com"},
    };
    for (const auto& [typed, word] : cases) EXPECT_EQ(first_word(typed), word) << '"' << typed << '"';
}

// The text is cut to 254 characters before the word is looked for, which is why 254 spaces
// followed by a word give nothing.
TEST(AcceptDestinationTest, BoxTextGivesFirstWordOfAtMost254Characters) {
    destination_history history;
    EXPECT_EQ(accept_destination("host.test and more", history), "host.test");
    const std::string long_word(300, 'h');
    EXPECT_EQ(accept_destination(long_word, history), std::string(254, 'h'));
    // A word that starts past the 254th character is never seen.
    EXPECT_EQ(accept_destination(std::string(254, ' ') + "late", history), std::nullopt);
    EXPECT_EQ(accept_destination("", history), std::nullopt);
    EXPECT_EQ(accept_destination("    ", history), std::nullopt);
    // Five calls but a count of 2: input without a word is refused and leaves no entry. The long
    // word is remembered in its cut form.
    EXPECT_EQ(history.history_count, 2);
    EXPECT_THAT(history.newest_first(), ElementsAre(std::string(254, 'h'), "host.test"));
}

// history_count goes on rising after the list is full, so after 25 additions it is 25 while 20
// words remain. It must not be used as the size of the list.
TEST(DestinationHistoryTest, KeepsTheTwentyNewestAndCountsAll) {
    destination_history history;
    EXPECT_THAT(history.newest_first(), IsEmpty());
    std::vector<std::string> expected;
    for (int i = 1; i <= 25; ++i) {
        history.add("d" + std::to_string(i));
        expected.insert(expected.begin(), "d" + std::to_string(i));
        // The model drops its oldest word from the back, as it is kept newest first; the history's
        // own words run the other way, from d6 to d25.
        if (expected.size() > 20) expected.pop_back();
        EXPECT_EQ(history.history_count, i);
        ASSERT_THAT(history.newest_first(), ElementsAreArray(expected)) << "after " << i;
    }
    EXPECT_EQ(history.words.front(), "d6");
    EXPECT_EQ(history.words.back(), "d25");
    // A repeated word is not merged with the earlier one, so d25 now stands twice.
    history.add("d25");
    EXPECT_EQ(history.newest_first()[0], "d25");
    EXPECT_EQ(history.newest_first()[1], "d25");
}

TEST(HostNameTest, OnlyOnePrintableTokenOfAtMost255CharactersIsKept) {
    // The name with a NUL inside is built with an explicit length of 8; without it the string
    // would end at "nul" and be a clean name. DEL and bytes above 0x7f are refused along with
    // blanks and control characters, while punctuation is kept.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"r1.hop.test", true},
        {"a", true},
        {std::string(255, 'x'), true},
        {std::string(256, 'x'), false},
        {"", false},
        {"two words", false},
        {"tab\there", false},
        {"line\nbreak", false},
        {std::string("nul\0byte", 8), false},
        {"del\x7f", false},
        {"caf\xc3\xa9.test", false},
        {"~!#$%&'()*+,-./:;<=>?@[]^_`{|}", true},
    };
    for (const auto& [name, clean] : cases) {
        EXPECT_EQ(is_clean_host_name(name), clean) << name;
        // A refused name is replaced by the address as a whole, not trimmed or escaped. A missing
        // name, tested after the loop, ends the same way.
        EXPECT_EQ(hop_display_name(name, "192.0.2.9"), clean ? name : "192.0.2.9") << name;
    }
    EXPECT_EQ(hop_display_name(std::nullopt, "192.0.2.9"), "192.0.2.9");
}

// The number is padded to four places to keep the column aligned; a longer one widens the text and
// is not cut.
TEST(HopTextTest, RoundTripTime) {
    EXPECT_EQ(time_text(0), "   0ms");
    EXPECT_EQ(time_text(42), "  42ms");
    EXPECT_EQ(time_text(5000), "5000ms");
    EXPECT_EQ(time_text(123456), "123456ms");
}

// The four cells of a row, made from its data.
TEST(RowTextTest, CellsMadeFromTheRowsData) {
    hop_row named;
    named.name = "r1.example";
    named.address = ip_address::from_octets(192, 0, 2, 1);
    // Microseconds are cut to whole milliseconds, not rounded: 12999 shows as 12ms.
    named.rtt_us = 12999;
    named.position = hop_position{{1, 2}, -37.87, 145.14, location_source::hosts, "a place"};

    hop_row unnamed = named;
    unnamed.name.clear();
    unnamed.position.reset();
    unnamed.rtt_us = 1234567;

    hop_row unknown_time = unnamed;
    // A negative time stands for an unknown one and shows as 0ms, so the cell alone cannot tell it
    // from a real zero.
    unknown_time.rtt_us = -1;

    // A trace file's tokens stand as read, whatever the numbers say.
    hop_row from_file = named;
    // With the address cleared and rtt_us still at 12999, the expected "junk" and "3ms" can come
    // only from the file's tokens.
    from_file.address = ip_address{};
    from_file.from_file = file_hop_texts{"junk", "3ms"};

    const struct {
        const char* what;
        hop_row row;
        std::vector<std::string> cells;
    } cases[] = {
        {"named and located", named, {"r1.example", "192.0.2.1", "a place", "  12ms"}},
        {"no name, no position", unnamed, {"192.0.2.1", "192.0.2.1", "Unresolved", "1234ms"}},
        {"no time known", unknown_time, {"192.0.2.1", "192.0.2.1", "Unresolved", "   0ms"}},
        {"read from a trace file", from_file, {"r1.example", "junk", "a place", "3ms"}},
        {"timeout", message_row(timed_out_text, colour_red, row_kind::timeout), {timed_out_text, " ", " ", " "}},
        {"done", message_row(done_text, colour_blue, row_kind::done), {done_text, " ", " ", " "}},
        // A message row shows its text even when it is empty, never an address.
        {"empty message", message_row("", colour_red, row_kind::message), {"", " ", " ", " "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THAT((std::vector<std::string>{row_name_text(c.row), row_address_text(c.row), row_location_text(c.row),
                                              row_time_text(c.row)}),
                    ElementsAreArray(c.cells));
    }
}

TEST(RowTextTest, WhatTheRouterSaidOfItself) {
    // The row holds its extensions through a shared pointer to const, so each call wraps a fresh
    // copy. The kind can be changed to show that the same data gives no text on a row that is not
    // a hop.
    const auto with = [](const reply_extensions& e, row_kind kind = row_kind::hop) {
        hop_row row;
        row.kind = kind;
        row.extensions = std::make_shared<const reply_extensions>(e);
        return row_extensions_text(row);
    };
    reply_extensions labels;
    labels.label_count = 2;
    // The values are label, exp, S and TTL, in the order they are printed; the S flag shows as 0
    // or 1.
    labels.labels[0] = {16000, 5, false, 1};
    labels.labels[1] = {299792, 0, true, 254};
    reply_extensions interface;
    interface.has_interface = true;
    interface.has_index = true;
    interface.index = 7;
    interface.has_mtu = true;
    interface.mtu = 1500;
    interface.address = ip_address::from_octets(192, 0, 2, 33);
    interface.name_size = 4;
    // The four letters are copied without a terminating zero, so name_size must be set to match.
    std::copy_n("eth0", 4, interface.name.begin());
    reply_extensions both = labels;
    both.has_interface = true;
    both.has_mtu = true;
    both.mtu = 9000;
    // With no details set, the word "interface" still appears. The address has no flag of its own:
    // in the combined case above it is left unspecified and is not printed.
    reply_extensions bare;
    bare.has_interface = true;

    EXPECT_EQ(with(labels), "MPLS label 16000 exp 5 S 0 TTL 1, label 299792 exp 0 S 1 TTL 254");
    EXPECT_EQ(with(interface), "interface eth0, index 7, 192.0.2.33, MTU 1500");
    EXPECT_EQ(with(both), "MPLS label 16000 exp 5 S 0 TTL 1, label 299792 exp 0 S 1 TTL 254; interface MTU 9000");
    EXPECT_EQ(with(bare), "interface");
    EXPECT_EQ(with(both, row_kind::timeout), "");
    EXPECT_EQ(row_extensions_text(hop_row{}), "");
}

// A message travels in the name field of an ordinary row, so code that reads name as a host must
// check is_message() first.
TEST(RowTextTest, MessageRowsKeepTextColourAndKind) {
    const hop_row row = message_row("Can't send probe", colour_red, row_kind::message);
    EXPECT_EQ(row.name, "Can't send probe");
    EXPECT_EQ(row.colour, colour_red);
    EXPECT_EQ(row.kind, row_kind::message);
    EXPECT_TRUE(row.is_message());
    EXPECT_FALSE(row.position.has_value());
    EXPECT_TRUE(row.address.is_unspecified());
}

TEST(RowTextTest, OnlyADnsLocRecordCountsAsByLoc) {
    const location_source sources[] = {location_source::none, location_source::update, location_source::hosts,
                                       location_source::networks, location_source::dns_loc};
    hop_row row;
    EXPECT_FALSE(row.by_loc());
    for (const location_source source : sources) {
        // The position is set on each pass, even with source none, so the result depends on the
        // source and not on whether a position exists.
        row.position = hop_position{{}, 0.0, 0.0, source, "x"};
        EXPECT_EQ(row.by_loc(), source == location_source::dns_loc) << static_cast<int>(source);
    }
}

} // namespace
} // namespace hop
