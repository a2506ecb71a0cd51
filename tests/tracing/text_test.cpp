#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tracing/destination.h"
#include "tracing/hop_name.h"

namespace hop {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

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

TEST(AcceptDestinationTest, BoxTextGivesFirstWordOfAtMost254Characters) {
    destination_history history;
    EXPECT_EQ(accept_destination("host.test and more", history), "host.test");
    const std::string long_word(300, 'h');
    EXPECT_EQ(accept_destination(long_word, history), std::string(254, 'h'));
    // A word that starts past the 254th character is never seen.
    EXPECT_EQ(accept_destination(std::string(254, ' ') + "late", history), std::nullopt);
    EXPECT_EQ(accept_destination("", history), std::nullopt);
    EXPECT_EQ(accept_destination("    ", history), std::nullopt);
    EXPECT_EQ(history.history_count, 2);
    EXPECT_THAT(history.newest_first(), ElementsAre(std::string(254, 'h'), "host.test"));
}

TEST(DestinationHistoryTest, KeepsTheTwentyNewestAndCountsAll) {
    destination_history history;
    EXPECT_THAT(history.newest_first(), IsEmpty());
    std::vector<std::string> expected;
    for (int i = 1; i <= 25; ++i) {
        history.add("d" + std::to_string(i));
        expected.insert(expected.begin(), "d" + std::to_string(i));
        if (expected.size() > 20) expected.pop_back();
        EXPECT_EQ(history.history_count, i);
        ASSERT_THAT(history.newest_first(), ElementsAreArray(expected)) << "after " << i;
    }
    EXPECT_EQ(history.words.front(), "d6");
    EXPECT_EQ(history.words.back(), "d25");
    history.add("d25");
    EXPECT_EQ(history.newest_first()[0], "d25");
    EXPECT_EQ(history.newest_first()[1], "d25");
}

TEST(HostNameTest, OnlyOnePrintableTokenOfAtMost255CharactersIsKept) {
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
        EXPECT_EQ(hop_display_name(name, "192.0.2.9"), clean ? name : "192.0.2.9") << name;
    }
    EXPECT_EQ(hop_display_name(std::nullopt, "192.0.2.9"), "192.0.2.9");
}

TEST(HopTextTest, RoundTripTime) {
    EXPECT_EQ(time_text(0), "   0ms");
    EXPECT_EQ(time_text(42), "  42ms");
    EXPECT_EQ(time_text(5000), "5000ms");
    EXPECT_EQ(time_text(123456), "123456ms");
}

} // namespace
} // namespace hop
