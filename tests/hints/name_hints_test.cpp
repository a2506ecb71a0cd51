// The name hints over the shipped rules and a small places fixture: each operator's names with
// their city, names that must not be placed, the traps of a flat dictionary, and the rules
// file's reader.

#include "hints/name_hints.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using hop::hint_confidence;
using hop::hint_table;
using testing::HasSubstr;

// Reads through stream-buffer iterators, so bytes come over unchanged, white space and line ends
// included. A file that cannot be opened gives an empty string, not an error.
std::string contents(const char* path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Builds a fresh table on each call, so a test that reads more rules into its copy, as
// ALaterRulesFileTakesOverADomain does, leaves the others untouched. The checks are EXPECT and not
// ASSERT because ASSERT returns without a value, which does not compile in a function that returns
// one.
hint_table shipped_table() {
    hint_table t;
    EXPECT_THAT(t.read_places(contents(HOPSCOPE_HINT_FIXTURE), "fixture_places.txt"), testing::IsEmpty());
    EXPECT_THAT(t.read_rules(contents(HOPSCOPE_HINT_RULES), "rules.txt"), testing::IsEmpty());
    return t;
}

// Great-circle distance in km.
double km_between(double lat1, double lon1, double lat2, double lon2) {
    // The Earth's mean radius in km, and the factor from degrees to radians that every angle below
    // needs before it reaches a sine or cosine.
    constexpr double r = 6371.0, rad = 3.14159265358979323846 / 180;
    const double a = std::sin((lat2 - lat1) * rad / 2), b = std::sin((lon2 - lon1) * rad / 2);
    // The haversine formula, which stays exact for the short distances compared here. One degree
    // of latitude along a meridian gives 2 * 6371 * asin(sin(0.5°)), about 111.2 km, so the 50 km
    // allowed below are about 0.45 degrees of latitude.
    return 2 * r * std::asin(std::sqrt(a * a + std::cos(lat1 * rad) * std::cos(lat2 * rad) * b * b));
}

// One name and the hint it must give. The rule and code are compared exactly, the position only by
// distance; the expected confidence is not stored, as it follows from the rule.
struct placed_case {
    const char* name;
    const char* rule;
    const char* code;
    double latitude, longitude; // the true city
};

// Real-style names of each operator, with the city they stand for.
const placed_case placed_cases[] = {
    {"ldn-bb2-link.ip.twelve99.net", "arelion", "ldn", 51.51, -0.13},
    {"nyk-b3-link.ip.twelve99.net", "arelion", "nyk", 40.71, -74.01},
    {"ash-bb2-link.ip.twelve99.net", "arelion", "ash", 39.04, -77.49},
    {"sjo-b23-link.ip.twelve99.net.", "arelion", "sjo", 37.34, -121.89}, // San Jose, not Costa Rica
    {"ffm-bb1-link.telia.net", "arelion", "ffm", 50.11, 8.68},
    {"ae-5.r24.londen12.uk.bb.gin.ntt.net", "ntt", "londen", 51.51, -0.13},
    {"ae-3.r21.nycmny01.us.bb.gin.ntt.net", "ntt", "nycmny", 40.71, -74.01},
    {"ae-0.r22.asbnva02.us.bb.gin.ntt.net", "ntt", "asbnva", 39.04, -77.49},
    {"ae-2.r20.hstntx01.us.bb.gin.ntt.net", "ntt", "hstntx", 29.76, -95.37}, // not in the code list
    {"ae-1-3502.ear1.London1.Level3.net", "lumen", "london", 51.51, -0.13},
    {"ae-2-3602.ear2.NewYork1.Level3.net", "lumen", "newyork", 40.71, -74.01},
    {"lag-6.ear3.LosAngeles6.Level3.net", "lumen", "losangeles", 34.05, -118.24},
    {"ae-4.edge1.Washington12.Level3.net", "lumen", "washington", 38.91, -77.04}, // not Illinois
    {"be2490.ccr42.lon13.atlas.cogentco.com", "cogent", "lon", 51.51, -0.13},
    {"be3487.ccr41.jfk02.atlas.cogentco.com", "cogent", "jfk", 40.71, -74.01},
    {"be2869.ccr21.man01.atlas.cogentco.com", "cogent", "man", 53.48, -2.24}, // a word elsewhere
    {"ae8.mpr1.lhr15.uk.zip.zayo.com", "zayo", "lhr", 51.51, -0.13},
    {"ae11.cr1.ord2.us.zip.zayo.com", "zayo", "ord", 41.88, -87.63},
    {"ae1.cr0-lon1.ip4.gtt.net", "gtt", "lon", 51.51, -0.13},
    {"et-3-3-0.cr4-fra2.ip4.gtt.net", "gtt", "fra", 50.11, 8.68},
    {"xe-0-0-0.cr2-nyc2.ip4.gtt.net", "gtt", "nyc", 40.71, -74.01},
    {"port-channel10.core3.fra1.he.net", "he", "fra", 50.11, 8.68},
    {"100ge1-1.core1.ash1.he.net", "he", "ash", 39.04, -77.49},
    {"10ge.core1.tor1.he.net", "he", "tor", 43.65, -79.38},
    {"lhr25s34-in-f14.1e100.net", "google", "lhr", 51.51, -0.13},
    {"ord38s29-in-f14.1e100.net", "google", "ord", 41.88, -87.63},
    {"if-ae-2.2.tcore1.ldn-london.as6453.net", "tata", "london", 51.51, -0.13},
    {"ix-ae-4-0.tcore1.nto-newyork.as6453.net", "tata", "newyork", 40.71, -74.01},
    // Domains without a rule: a label of the strong form, at a lower confidence.
    {"xe-1-0.core2.fra3.example.net", "generic", "fra", 50.11, 8.68},
    {"ae0.br1.lhr15.transit.example.co.uk", "generic", "lhr", 51.51, -0.13},
    {"te0-1.London1.backbone.example.org", "generic", "london", 51.51, -0.13},
};

TEST(NameHints, OperatorNamesArePlacedInTheirCity) {
    const hint_table t = shipped_table();
    // All names go through one table, so a look-up must not depend on the names asked before it.
    for (const placed_case& c : placed_cases) {
        SCOPED_TRACE(c.name);
        const auto hint = t.hint_for(c.name);
        // A name without a hint ends the whole test here, as the lines below read through the
        // optional.
        ASSERT_TRUE(hint.has_value());
        EXPECT_EQ(hint->rule, c.rule);
        EXPECT_EQ(hint->code, c.code);
        // A hint may stand at an airport and not at the city's centre, so equality would be too
        // strict. Heathrow at 51.47, -0.46 lies about 23 km from the London of the table above and
        // passes, while a city of the same name in another state or country is far beyond 50 km.
        EXPECT_LT(km_between(hint->latitude, hint->longitude, c.latitude, c.longitude), 50.0) << hint->place;
        // A rule written for the domain earns medium confidence, the generic reading only low. The
        // rule is made a std::string because comparing two char pointers would compare addresses
        // and not text.
        EXPECT_EQ(hint->confidence, std::string(c.rule) == "generic" ? hint_confidence::low : hint_confidence::medium);
        // The label is the text the code was read from, as it stands in the name.
        EXPECT_THAT(std::string(c.name), HasSubstr(hint->label));
    }
}

// The code is matched in lower case ("london" for this same name in the table above), but the
// label must come back with the capitals and the digit it has in the name.
TEST(NameHints, TheLabelKeepsTheNamesOwnCase) {
    const auto hint = shipped_table().hint_for("ae-1-3502.ear1.London1.Level3.net");
    ASSERT_TRUE(hint.has_value());
    EXPECT_EQ(hint->label, "London1");
    EXPECT_EQ(hint->place, "London");
    // The label read, not an earlier text that holds the same letters.
    const auto generic = shipped_table().hint_for("FRA3x.core.Fra3.example.net");
    // Searching the name for "fra3" without regard to case would stop at the start of "FRA3x" and
    // return "FRA3". The expected "Fra3" shows that the label is taken from its own place in the
    // name.
    ASSERT_TRUE(generic.has_value());
    EXPECT_EQ(generic->label, "Fra3");
}

// Names that must not be placed: words, customer names, unknown domains with ambiguous
// labels, the codes that the big networks use for another city than the airport's, a rule's
// domain whose code is not where the rule says, and malformed names.
TEST(NameHints, NamesWithoutAPlaceAreNotPlaced) {
    const hint_table t = shipped_table();
    const char* const names[] = {
        "mail.bar.com",
        "ten.gigabit.example.org",
        "ae-1.core.man1.example.net",
        "ash1.rtr.example.net",
        "ldn2.edge.example.net",
        "sjo1.core.example.net",
        "tor3.gw.example.org",
        "nyk1.gw.example.net",
        "gw.jfk.example.com", // no digits: could be any word
        "customer-42.dsl.example.net",
        "lhr.example.net", // the registered domain's own labels
        "www.lhr15.net",   // ... and not the registered domain
        "acme-corp-ic-345678.ip.twelve99.net",
        "ACME-CORP.edge5.Level3.net",
        "ae-1.r01.zzzzxx01.us.bb.gin.ntt.net",
        "be2490.ccr42.atlas.cogentco.com", // too few labels for the rule
        "ae1.lhr15.acme-corp.he.net",      // a rule's domain: no guess from the other labels
        "",
        ".",
        "a..lhr15.example.net",
        "ae0 br1.lhr15.example.net",
        "ae0.br1.lhr15.example.net/",
    };
    for (const char* name : names) EXPECT_FALSE(t.hint_for(name).has_value()) << name;
    // The whole name has 250 + 17 = 267 characters, more than the 253 DNS allows, and its first
    // label is longer than 63. It must be refused although "lhr1" has the same form as the "fra3"
    // that the generic reading accepts.
    EXPECT_FALSE(t.hint_for(std::string(250, 'a') + ".lhr1.example.net").has_value());
}

// A six-letter code is read as four letters for the city and two for the region: "hstntx" is
// "hstn" in "tx". The city letters need only appear in order in the place's name, so "hstn" fits
// Houston, Hastings and Hastons alike, and the region and the airport's size must decide.
TEST(NameHints, CityAndRegionCodesPreferTheLargeAirportsCity) {
    hint_table t;
    ASSERT_THAT(t.read_places("airport HOU 29.6454 -95.2789 US US-TX medium Houston\n"
                              "airport HST 29.5 -95.5 US US-TX medium Hastings\n"
                              "airport IAH 29.9844 -95.3414 US US-TX large Houston\n"
                              "airport HSX 40.0 -3.0 ES ES-M medium Hastons\n",
                              "p"),
                testing::IsEmpty());
    // Labels are counted leftwards from the rule's domain, starting at 1, so label 1 of
    // "r1.hstntx2.example.net" is "hstntx2". The region line gives "sp" its meaning for rule x.
    ASSERT_THAT(t.read_rules("rule x example.net 1 0 clli\nregion x sp ES\n", "r"), testing::IsEmpty());
    const auto tx = t.hint_for("r1.hstntx2.example.net");
    ASSERT_TRUE(tx.has_value());
    // Three Texas airports fit "hstn": HOU and HST are medium, IAH is large. The latitude tells
    // them apart, as HOU and IAH both carry the name Houston.
    EXPECT_DOUBLE_EQ(tx->latitude, 29.9844);
    // The region letters through the rule's own meaning: "sp" is Spain, not a US state.
    const auto sp = t.hint_for("r1.hstnsp2.example.net");
    ASSERT_TRUE(sp.has_value());
    EXPECT_EQ(sp->place, "Hastons");
    // The city letters still fit three names, but no airport in the table lies in a region that
    // "ca" could mean. Fitting letters alone must not place a name.
    EXPECT_FALSE(t.hint_for("r1.hstnca2.example.net").has_value());
}

TEST(NameHints, ALaterRulesFileTakesOverADomain) {
    hint_table t = shipped_table();
    // The new code puts "fra" in Berlin on purpose: the shipped rule would answer Frankfurt, so
    // the place shows which file was used.
    ASSERT_THAT(t.read_rules("rule mine he.net 1 0 codes\ncode mine fra 52.52 13.40 Berlin\n", "user.txt"),
                testing::IsEmpty());
    const auto hint = t.hint_for("core3.fra1.he.net");
    ASSERT_TRUE(hint.has_value());
    EXPECT_EQ(hint->rule, "mine");
    EXPECT_EQ(hint->place, "Berlin");
    // The shipped rule still reads what the new one does not.
    const auto lon = t.hint_for("core1.lon2.he.net");
    ASSERT_TRUE(lon.has_value());
    EXPECT_EQ(lon->rule, "he");
}

// The line is a std::string because one case is built at run time. The message is only a part of
// the expected text, so short ones such as "a code is" serve several cases.
struct bad_line {
    std::string line;
    const char* message;
};

TEST(HintRulesFile, BadLinesAreToldWithFileAndLineAndTheRestIsRead) {
    // Most cases spoil one field of an otherwise plausible line: a label of 0, a negative or
    // fractional part or label, a decimal comma, a digit among the letters, a latitude of 91 or a
    // longitude of 181, each just past its limit.
    const bad_line cases[] = {
        {"rule x example.net 1 0", "a rule is: rule NAME DOMAIN LABEL PART READERS"},
        {"rule x example.net 0 0 iata", "the label is a number from 1 to 16"},
        {"rule x example.net 1 -1 iata", "the label is a number from 1 to 16"},
        {"rule x example.net 1.5 0 iata", "the label is a number from 1 to 16"},
        {"rule x example.net 1 0 iata,guess", "unknown reader \"guess\""},
        {"rule x exa/mple.net 1 0 iata", "its domain a domain name"},
        {"code x lon 91 0 London", "a code is: code RULE LETTERS LATITUDE LONGITUDE PLACE"},
        {"code x lon 51,5 0 London", "a code is"},
        {"code x l0n 51 0 London", "a code is"},
        {"metro lond 51 0 London", "a metro is"},
        {"metro lon 51 181 London", "a metro is"},
        {"region x usa US", "a region is"},
        {"airport LHR 51 0 London", "unknown line \"airport\""},
        {"code x " + std::string(200, 'a') + " 1 1 P", "longer than 128 characters"},
    };
    for (const bad_line& c : cases) {
        SCOPED_TRACE(c.line);
        hint_table t;
        // The comment and the empty line give no message but are counted, so the bad line is
        // number 3. The good rule and code after it show that reading goes on past the error.
        const std::string text =
            "# rules\n\n" + c.line + "\nrule ok example.net 1 0 codes\n" + "code ok lon 51.5 -0.1 London\n";
        const auto messages = t.read_rules(text, "/home/u/rules.txt");
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_THAT(messages[0], testing::StartsWith("/home/u/rules.txt:3: "));
        EXPECT_THAT(messages[0], HasSubstr(c.message));
        // Only "ok" counts: a bad rule line must not leave a half-read rule behind, least of all
        // one for the same example.net that the look-up below asks about.
        EXPECT_EQ(t.rule_count(), 1u);
        const auto hint = t.hint_for("r1.lon2.example.net");
        ASSERT_TRUE(hint.has_value());
        EXPECT_EQ(hint->place, "London");
    }
}

TEST(HintRulesFile, PlacesFileLinesAreCheckedInTheSameWay) {
    hint_table t;
    const auto messages = t.read_places(
        "airport LHR 51.47 -0.46 GB GB-ENG large London\r\n"
        "airport LGW 51.15 -0.18 gb GB-ENG large Crawley\n"
        "airport LCY 51.50 0.05 GB GB-ENG huge London\n"
        "city London 51.51 -0.13 major\n"
        "airport LHR 0 0 GB GB-ENG large Elsewhere\n" // a code given again: the first counts
        "city Paris 48.85 2.35 minor Paris\n"
        "city Paris 33.66 -95.56 minor Paris_(Texas)\n", // a name given again: the first, the largest, counts
        "places.txt");
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_THAT(messages[0], testing::StartsWith("places.txt:2: an airport is"));
    EXPECT_THAT(messages[1], testing::StartsWith("places.txt:3: "));
    EXPECT_THAT(messages[2], testing::StartsWith("places.txt:4: a city is"));
    // Of four airport lines only the first LHR stays; of three city lines only the first Paris.
    EXPECT_EQ(t.airport_count(), 1u);
    EXPECT_EQ(t.city_count(), 1u);
    // The rules make the kept entries visible through look-ups. Label 2 skips "uk" in
    // "mpr1.lhr15.uk.zayo.com" and reaches "lhr15"; the city reader takes "Paris1" without its
    // digit.
    ASSERT_TRUE(t.read_rules("rule z zayo.com 2 0 iata\nrule l level3.net 1 0 city\n", "r").empty());
    const auto paris = t.hint_for("ae-2.ear1.Paris1.Level3.net");
    ASSERT_TRUE(paris.has_value());
    EXPECT_EQ(paris->place, "Paris");
    const auto hint = t.hint_for("mpr1.lhr15.uk.zayo.com");
    ASSERT_TRUE(hint.has_value());
    EXPECT_EQ(hint->place, "London");
    // 51.47 comes from the first LHR line; had the repeated one replaced it, this would be 0.
    EXPECT_DOUBLE_EQ(hint->latitude, 51.47);
}

TEST(HintRulesFile, FilesThatCannotBeReadAreToldAndMissingOnesAreNot) {
    // The process number keeps runs that go on at the same time out of each other's files.
    const auto dir = std::filesystem::temp_directory_path() / ("hints_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "folder");
    hint_table t;
    EXPECT_TRUE(hop::read_hint_file(t, (dir / "missing.txt").string(), true).empty());
    const auto folder = hop::read_hint_file(t, (dir / "folder").string(), true);
    ASSERT_EQ(folder.size(), 1u);
    EXPECT_THAT(folder[0], HasSubstr("not a regular file"));
    { std::ofstream(dir / "rules.txt") << "rule a b.net 1 0 iata\nnonsense\n"; }
    // The temporary stream above is closed at the end of its statement, so both lines are in the
    // file before it is read.
    const auto read = hop::read_hint_file(t, (dir / "rules.txt").string(), true);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0],
              (dir / "rules.txt").string() + ":2: unknown line \"nonsense\" (rule, code, metro, region or avoid)");
    // The good rule before the bad line is kept, and the missing file and the folder added none.
    EXPECT_EQ(t.rule_count(), 1u);
    std::filesystem::remove_all(dir);
}

TEST(HintRulesFile, TheUsersFileIsInTheXdgDataFolder) {
    // Copied before HOME is changed, as setenv may invalidate the pointer getenv returned. The
    // null check is needed because a std::string cannot be built from a null pointer.
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", "/home/someone", 1);
    ::setenv("XDG_DATA_HOME", "/data/there", 1);
    // The three calls expect different answers within one process, so the path must be worked out
    // from the environment at each call and not remembered.
    EXPECT_EQ(hop::user_rules_path(), "/data/there/hopscope/rules.txt");
    ::setenv("XDG_DATA_HOME", "relative", 1);
    // The XDG rules have relative paths ignored, so this falls back to the default under HOME,
    // just as an unset variable does.
    EXPECT_EQ(hop::user_rules_path(), "/home/someone/.local/share/hopscope/rules.txt");
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(hop::user_rules_path(), "/home/someone/.local/share/hopscope/rules.txt");
    ::setenv("HOME", home.c_str(), 1);
}

} // namespace
