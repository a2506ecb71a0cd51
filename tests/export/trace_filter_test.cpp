// The trace list's filter: the words of its text read as terms, and the traces each set of
// terms keeps, over traces built as the store holds them.
#include "export/trace_filter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace hop {
namespace {

// A trace named `name` whose hops stand at the places given by their location texts ("" an
// unresolved hop); no hops at all leaves the entry without a chain.
trace_entry trace_of(const std::string& name, const std::vector<std::string>& places) {
    trace_entry entry;
    entry.name = name;
    hop_t* last = nullptr;
    for (std::size_t i = 0; i < places.size(); ++i) {
        auto hop = std::make_unique<hop_t>();
        hop->address = ip_address::from_octets(192, 0, 2, static_cast<std::uint8_t>(i + 1));
        if (!places[i].empty()) {
            hop->position.emplace();
            hop->position->text = places[i];
        }
        hop_t* raw = hop.get();
        (last == nullptr ? entry.chain : last->next) = std::move(hop);
        last = raw;
    }
    return entry;
}

TEST(TraceFilter, WordsBecomeTerms) {
    struct row {
        std::string text;
        std::vector<std::pair<filter_field, std::string>> terms;
    };
    const std::vector<row> rows = {
        {"", {}},
        {"   ", {}},
        {"Zurich", {{filter_field::name, "zurich"}}},
        {"probe:6001  dest:Far.Hop", {{filter_field::probe, "6001"}, {filter_field::destination, "far.hop"}}},
        {"as:3320 AS13030 as:as42",
         {{filter_field::asn, "3320"}, {filter_field::asn, "13030"}, {filter_field::asn, "42"}}},
        {"country:CH", {{filter_field::country, "ch"}}},
        // A key without its value, and "as" without digits, are plain words.
        {"probe: asx", {{filter_field::name, "probe:"}, {filter_field::name, "asx"}}},
        // "as:as" names no AS once its "as" is taken off: a plain word, not an empty AS.
        {"as:as", {{filter_field::name, "as:as"}}},
    };
    for (const row& r : rows) {
        std::vector<std::pair<filter_field, std::string>> got;
        for (const filter_term& t : parse_trace_filter(r.text)) got.emplace_back(t.field, t.text);
        EXPECT_EQ(got, r.terms) << r.text;
    }
}

TEST(TraceFilter, KeepsTheTracesMatchingEveryTerm) {
    std::vector<trace_entry> entries;
    entries.push_back(trace_of("probe-6001>far.hop.test", {"", "47.37N Zurich, Switzerland"}));
    entries.push_back(trace_of("probe-60>far.hop.test", {"52.52N Berlin, Germany"}));
    entries.push_back(trace_of("probe-6001>near.example", {"47.37N Zurich, Switzerland", ""}));
    entries.push_back(trace_of("example.net", {})); // no hop yet
    entries.push_back(trace_of("zurich.example", {"51.50N London, United Kingdom"}));
    struct row {
        std::string text;
        std::vector<bool> kept;
    };
    const std::vector<row> rows = {
        {"", {true, true, true, true, true}},
        {"probe:6001", {true, false, true, false, false}},
        {"probe:60", {false, true, false, false, false}}, // the whole probe number, not a part of it
        {"dest:far", {true, true, false, false, false}},
        {"dest:example", {false, false, true, true, true}},
        {"country:switzerland", {true, false, true, false, false}},
        {"country:switzerland dest:far", {true, false, false, false, false}},
        {"ZURICH", {false, false, false, false, true}}, // a plain word looks at the name
        {"example", {false, false, true, true, true}},
        // No hop has an AS yet, so no trace is in one.
        {"as:3320", {false, false, false, false, false}},
        {"nothing-like-it", {false, false, false, false, false}},
    };
    for (const row& r : rows) EXPECT_EQ(filter_entries(parse_trace_filter(r.text), entries), r.kept) << r.text;
}

// Location texts hold degrees only; the country terms then ask the look-up for the country of
// each located hop's position (and still match the text itself).
TEST(TraceFilter, CountryTermsAskTheLookUpForEachLocatedHop) {
    const auto located = [](const std::string& name, std::vector<std::pair<double, double>> places) {
        trace_entry entry = trace_of(name, std::vector<std::string>(places.size(), "x"));
        hop_t* hop = entry.chain.get();
        for (const auto& [latitude, longitude] : places) {
            hop->position->latitude = latitude;
            hop->position->longitude = longitude;
            hop->position->text = "  " + std::to_string(latitude) + " North";
            hop = hop->next.get();
        }
        return entry;
    };
    std::vector<trace_entry> entries;
    entries.push_back(located("to-tokyo", {{47.37, 8.54}, {35.69, 139.69}}));
    entries.push_back(located("to-zurich", {{47.37, 8.54}}));
    entries.push_back(trace_of("unplaced", {""}));
    std::vector<std::pair<double, double>> asked;
    const country_lookup country_of = [&](double latitude, double longitude) -> std::string {
        asked.emplace_back(latitude, longitude);
        if (latitude > 47 && latitude < 48) return "Switzerland";
        if (latitude > 35 && latitude < 36) return "Japan";
        return "";
    };
    struct row {
        std::string text;
        std::vector<bool> kept;
    };
    for (const row& r : std::vector<row>{{"country:japan", {true, false, false}},
                                         {"country:switz", {true, true, false}},
                                         {"country:north", {true, true, false}}, // the text still counts
                                         {"country:france", {false, false, false}}}) {
        EXPECT_EQ(filter_entries(parse_trace_filter(r.text), entries, country_of), r.kept) << r.text;
    }
    // Only located hops are asked, with their own positions.
    for (const auto& [latitude, longitude] : asked)
        EXPECT_TRUE((latitude == 47.37 && longitude == 8.54) || (latitude == 35.69 && longitude == 139.69));
    EXPECT_FALSE(asked.empty());
    // Without a look-up the degrees-only texts name no country.
    EXPECT_EQ(filter_entries(parse_trace_filter("country:japan"), entries), (std::vector<bool>{false, false, false}));
}

} // namespace
} // namespace hop
