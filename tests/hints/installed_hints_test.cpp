// The table the program reads: the data directory's places and rules, then the user's rules
// from the XDG data folder, which go first. A program of its own, as the table is read once.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "hints/name_hints.h"

namespace {

namespace fs = std::filesystem;

TEST(InstalledHints, TheUsersRulesGoFirstAndBadLinesAreTold) {
    const fs::path root = fs::temp_directory_path() / ("installed_hints_" + std::to_string(::getpid()));
    fs::create_directories(root / "data/hints");
    fs::create_directories(root / "xdg/hopscope");
    std::ofstream(root / "data/hints/places.txt") << "airport FRA 50.03 8.57 DE DE-HE large Frankfurt\n"
                                                     "airport AMS 52.31 4.76 NL NL-NH large Amsterdam\n";
    std::ofstream(root / "data/hints/rules.txt") << "rule he he.net 1 0 iata\n";
    std::ofstream(root / "xdg/hopscope/rules.txt") << "rule mine he.net 1 0 codes\n"
                                                      "code mine fra 52.52 13.40 Berlin\n"
                                                      "rule broken\n";
    ::setenv("HOPSCOPE_DATA_DIR", (root / "data").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);

    std::vector<std::string> messages;
    const hop::hint_table& table = hop::installed_hint_table(&messages);
    EXPECT_THAT(messages, testing::ElementsAre((root / "xdg/hopscope/rules.txt").string() +
                                               ":3: a rule is: rule NAME DOMAIN LABEL PART READERS"));
    EXPECT_EQ(table.rule_count(), 2u);
    const auto fra = hop::hint_for("core3.fra1.he.net");
    ASSERT_TRUE(fra.has_value());
    EXPECT_EQ(fra->place, "Berlin");
    const auto ams = hop::hint_for("core1.ams1.he.net");
    ASSERT_TRUE(ams.has_value());
    EXPECT_EQ(ams->rule, "he");
    EXPECT_EQ(ams->place, "Amsterdam");
    // Read once: a later change of the files is not seen.
    std::ofstream(root / "data/hints/rules.txt") << "";
    EXPECT_EQ(&hop::installed_hint_table(), &table);
    EXPECT_TRUE(hop::hint_for("core1.ams1.he.net").has_value());
    fs::remove_all(root);
}

} // namespace
