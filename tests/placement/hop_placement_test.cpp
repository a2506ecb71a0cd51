/*
 * Checks how a hop gets its position from an ordered list of candidates, each measured against
 * what the round trip time allows. The first tests call place_hop with a fixed reference and look
 * at the chosen candidate, the doubted flag, and the column and tooltip texts made from the
 * result. The route_placement tests then place hops in sequence, where an earlier hop can become
 * an anchor that limits later ones. The rest cover how candidates are built from name hints and
 * from location table entries.
 */
#include "placement/hop_placement.h"

#include <gtest/gtest.h>

#include <vector>

#include "places_fixture.h"

namespace hop {
namespace {

using test::london;
using test::make_candidate;
using test::paris;
using test::reading;
using test::sydney;

// A home in London and no anchors. Round trips are in microseconds and allow 100 km per
// millisecond, so the 2000 used below reaches 200 km: Reading at about 60 km fits, Sydney at about
// 17,000 km does not.
const rtt_reference from_london{london, {}};

TEST(PlaceHop, ARefusedHintGivesWayToTheNextSource) {
    const std::vector<candidate> candidates{
        make_candidate(candidate_source::router_name, sydney, "Sydney", "syd"),
        make_candidate(candidate_source::geoip, reading, "Reading"),
    };
    const placement p = place_hop(candidates, 2000, from_london);
    ASSERT_TRUE(p.chosen);
    EXPECT_EQ(p.chosen->source, candidate_source::geoip);
    // The flag describes the chosen candidate only. GeoIP passed the check, so it stays false
    // although an earlier candidate was refused; that refusal survives as a note in the tooltip.
    EXPECT_FALSE(p.doubted);
    EXPECT_EQ(located_by_text(p), "GeoIP");
    EXPECT_EQ(located_by_tooltip(p), "name hint Sydney refused: 2 ms allows 200 km");
}

TEST(PlaceHop, EveryCandidateRefusedIsToldInTheOrderTried) {
    const std::vector<candidate> candidates{
        make_candidate(candidate_source::router_name, sydney, "Sydney", "syd"),
        make_candidate(candidate_source::geoip, paris), // no place name: its position is told
    };
    // Paris is about 344 km from London, past the 200 km allowed, so the list runs out with
    // nothing chosen. The column then blames the round trip, which sets this apart from a hop that
    // had no candidates.
    const placement p = place_hop(candidates, 2000, from_london);
    EXPECT_FALSE(p.chosen);
    EXPECT_EQ(located_by_text(p), "refused by RTT");
    EXPECT_EQ(located_by_tooltip(p),
              "name hint Sydney refused: 2 ms allows 200 km\n"
              "GeoIP 48.86N 2.35E refused: 2 ms allows 200 km");
}

// The sources that were there first are flagged when the round trip rules them out, never
// replaced: the candidates after them are not tried.
TEST(PlaceHop, TheFirstSourcesAreKeptAndFlaggedWhenRuledOut) {
    const struct {
        candidate_source source;
        const char* located_by;
        const char* note;
    } cases[] = {
        {candidate_source::correction, "your correction", "your correction Sydney kept, though 2 ms allows 200 km"},
        {candidate_source::dns_loc, "DNS LOC", "DNS LOC Sydney kept, though 2 ms allows 200 km"},
        {candidate_source::hosts, "hosts cache", "hosts cache Sydney kept, though 2 ms allows 200 km"},
        {candidate_source::networks, "networks cache", "networks cache Sydney kept, though 2 ms allows 200 km"},
    };
    for (const auto& c : cases) {
        // Reading would pass at 60 km of 200, so a wrong fall-through to GeoIP would show up as a
        // different chosen source.
        const std::vector<candidate> candidates{
            make_candidate(c.source, sydney, "Sydney"),
            make_candidate(candidate_source::geoip, reading, "Reading"),
        };
        const placement p = place_hop(candidates, 2000, from_london);
        ASSERT_TRUE(p.chosen) << c.located_by;
        EXPECT_EQ(p.chosen->source, c.source);
        EXPECT_TRUE(p.doubted) << c.located_by;
        EXPECT_EQ(located_by_text(p), c.located_by);
        EXPECT_EQ(located_by_tooltip(p), c.note);

        // Allowed, the same source is taken without a note.
        const placement near = place_hop(candidates, 200000, from_london);
        // 200 ms allows 20,000 km, which covers the roughly 17,000 km to Sydney.
        EXPECT_FALSE(near.doubted) << c.located_by;
        EXPECT_EQ(located_by_tooltip(near), "") << c.located_by;
    }
}

TEST(PlaceHop, ARefusedHintBeforeAKeptSourceIsStillTold) {
    // The order is the caller's; a hint tried before a cache is refused like any other.
    const std::vector<candidate> candidates{
        make_candidate(candidate_source::router_name, sydney, "Sydney", "syd"),
        make_candidate(candidate_source::networks, paris, "Paris"),
    };
    const placement p = place_hop(candidates, 2000, from_london);
    ASSERT_TRUE(p.chosen);
    EXPECT_EQ(located_by_text(p), "networks cache");
    // Notes stand in the order the candidates were tried, and their wording tells the two outcomes
    // apart: the hint was dropped, while the cache entry was chosen despite being 344 km away with
    // 200 allowed.
    EXPECT_EQ(p.notes, (std::vector<std::string>{"name hint Sydney refused: 2 ms allows 200 km",
                                                 "networks cache Paris kept, though 2 ms allows 200 km"}));
}

TEST(PlaceHop, NoRoundTripNoCheckAndNoCandidatesNotLocated) {
    const std::vector<candidate> candidates{make_candidate(candidate_source::router_name, sydney, "Sydney", "syd")};
    // A round trip of -1 means unknown. The distance check then passes any candidate, so the
    // Sydney hint that 2 ms would refuse is taken without a note.
    const placement timed_out = place_hop(candidates, -1, from_london);
    ASSERT_TRUE(timed_out.chosen);
    EXPECT_EQ(located_by_text(timed_out), "router name (syd)");
    EXPECT_TRUE(timed_out.notes.empty());

    // An empty list is not a refusal: even with a known round trip and a home, the text is the
    // plain one and the tooltip stays empty.
    const placement none = place_hop({}, 2000, from_london);
    EXPECT_FALSE(none.chosen);
    EXPECT_EQ(located_by_text(none), "not located");
    EXPECT_EQ(located_by_tooltip(none), "");
}

TEST(PlaceHop, APositionOffTheEarthIsRefused) {
    const std::vector<candidate> candidates{
        make_candidate(candidate_source::geoip, geo_point{91, 0}),
        make_candidate(candidate_source::router_name, reading, "Reading", "rdg"),
    };
    // With no round trip, no home and no anchors, the distance check has nothing to refuse by.
    // Latitude 91 is still turned down, so the range test must run independently of it, and the
    // next candidate gets its turn.
    const placement p = place_hop(candidates, -1, rtt_reference{});
    ASSERT_TRUE(p.chosen);
    EXPECT_EQ(p.chosen->code, "rdg");
    EXPECT_EQ(located_by_tooltip(p), "GeoIP 91.00N 0.00E refused: not a position on the earth");

    // Refused for that alone, the hop is not located: the round trip refused nothing.
    const placement off = place_hop(std::span(candidates).first(1), 2000, from_london);
    EXPECT_FALSE(off.chosen);
    EXPECT_EQ(located_by_text(off), "not located");
    EXPECT_EQ(located_by_tooltip(off), "GeoIP 91.00N 0.00E refused: not a position on the earth");
}

// A hint read by an operator's rule is of medium confidence, the generic hint of low; the
// place names the refusal and the code the column.
TEST(Candidates, FromRouterNameHints) {
    name_hint hint;
    hint.place = "Sydney";
    hint.latitude = -33.87;
    hint.longitude = 151.21;
    hint.code = "syd";
    hint.confidence = hint_confidence::medium;
    // The confidence comes from the hint itself here, not from its source as in make_candidate, so
    // two router name candidates can differ in confidence.
    const candidate by_rule = candidate_from(hint);
    EXPECT_EQ(by_rule.confidence, placement_confidence::medium);
    EXPECT_EQ(by_rule.at.latitude, -33.87);
    EXPECT_EQ(by_rule.at.longitude, 151.21);
    EXPECT_EQ(located_by_text(by_rule), "router name (syd)");
    EXPECT_EQ(candidate_words(by_rule), "name hint Sydney");
    hint.confidence = hint_confidence::low;
    EXPECT_EQ(candidate_from(hint).confidence, placement_confidence::low);
}

// Without a home: hop 1 in London by the hosts cache (high) at 1 ms anchors hop 2, whose
// Sydney hint is refused and whose Reading position is allowed (60 km of 300).
TEST(RoutePlacement, AHighConfidenceHopAnchorsTheHopsAfterIt) {
    route_placement route(std::nullopt);
    const std::vector<candidate> hop1{make_candidate(candidate_source::hosts, london, "London")};
    // There is no home and no anchor yet, so this first hop is placed unchecked. Its high
    // confidence and known time then make it the anchor for the calls that follow, which is why
    // the order of the place calls matters.
    EXPECT_EQ(located_by_text(route.place(1, 1000, hop1)), "hosts cache");
    ASSERT_EQ(route.reference().anchors.size(), 1u);

    const std::vector<candidate> hop2{
        make_candidate(candidate_source::router_name, sydney, "Sydney", "syd"),
        make_candidate(candidate_source::geoip, reading, "Reading"),
    };
    // The allowance adds both round trips: (2 + 1) ms x 100 km = 300 km around hop 1.
    const placement p = route.place(2, 2000, hop2);
    EXPECT_EQ(located_by_text(p), "GeoIP");
    EXPECT_EQ(located_by_tooltip(p), "name hint Sydney refused: 2 ms and hop 1's 1 ms allow 300 km");
    // GeoIP is of low confidence: no anchor.
    EXPECT_EQ(route.reference().anchors.size(), 1u);

    // Paris is 344 km from London: past the 300 km a 2 ms hop and the 1 ms anchor allow.
    const std::vector<candidate> hop3{make_candidate(candidate_source::geoip, paris, "Paris")};
    EXPECT_EQ(located_by_text(route.place(3, 2000, hop3)), "refused by RTT");
}

// What makes no anchor: a medium source, a doubted position, a hop without a round trip, and
// any hop once a home position is set.
TEST(RoutePlacement, OnlyUndoubtedHighConfidenceHopsWithATimeAnchor) {
    {
        route_placement route(std::nullopt);
        const std::vector<candidate> by_networks{make_candidate(candidate_source::networks, london, "London")};
        // Each of these two hops lacks just one condition: this one has a time but only medium
        // confidence, the next has high confidence but no time.
        route.place(1, 1000, by_networks);
        const std::vector<candidate> timed_out{make_candidate(candidate_source::dns_loc, london, "London")};
        route.place(2, -1, timed_out);
        EXPECT_TRUE(route.reference().anchors.empty());
        // With no anchor nothing is checked: the far hint is taken.
        const std::vector<candidate> hint{make_candidate(candidate_source::router_name, sydney, "Sydney", "syd")};
        EXPECT_EQ(located_by_text(route.place(3, 2000, hint)), "router name (syd)");
    }
    {
        route_placement route(std::nullopt);
        const std::vector<candidate> hop1{make_candidate(candidate_source::correction, london, "London")};
        route.place(1, 1000, hop1);
        const std::vector<candidate> doubted{make_candidate(candidate_source::hosts, sydney, "Sydney")};
        // Sydney is far past the 300 km that 2 ms and the anchor's 1 ms allow. A hosts entry is
        // kept anyway, but flagged, and the flag bars it from becoming an anchor in spite of its
        // high confidence and known time.
        EXPECT_TRUE(route.place(2, 2000, doubted).doubted);
        EXPECT_EQ(route.reference().anchors.size(), 1u);
        // Shows that the one anchor left is the first hop, not the doubted one in its place.
        EXPECT_EQ(route.reference().anchors[0].hop_number, 1);
    }
    {
        route_placement route(london);
        const std::vector<candidate> hop1{make_candidate(candidate_source::hosts, reading, "Reading")};
        // Reading lies within the 100 km that 1 ms allows from London, so this hop is undoubted,
        // timed and of high confidence. Only the home position can explain why no anchor is
        // recorded.
        route.place(1, 1000, hop1);
        EXPECT_TRUE(route.reference().anchors.empty());
    }
}

TEST(Candidates, FromTheLocationTableAndLocRecords) {
    const struct {
        location_source from;
        candidate_source source;
        placement_confidence confidence;
        const char* located_by;
    } cases[] = {
        {location_source::update, candidate_source::correction, placement_confidence::high, "your correction"},
        {location_source::dns_loc, candidate_source::dns_loc, placement_confidence::high, "DNS LOC"},
        {location_source::hosts, candidate_source::hosts, placement_confidence::high, "hosts cache"},
        {location_source::networks, candidate_source::networks, placement_confidence::medium, "networks cache"},
    };
    for (const auto& c : cases) {
        hop_position position;
        position.source = c.from;
        position.latitude = -33.87;
        position.longitude = 151.21;
        const std::optional<candidate> made = candidate_from(position);
        // The result is optional, so this must stop the test before the dereferences below.
        ASSERT_TRUE(made) << c.located_by;
        EXPECT_EQ(made->source, c.source);
        EXPECT_EQ(made->confidence, c.confidence) << c.located_by;
        EXPECT_EQ(made->at.latitude, -33.87);
        EXPECT_EQ(made->at.longitude, 151.21);
        EXPECT_EQ(located_by_text(*made), c.located_by);
        EXPECT_TRUE(kept_when_doubted(made->source));
    }
    // A default-constructed position yields no candidate, so callers have to test the result
    // before using it.
    EXPECT_FALSE(candidate_from(hop_position{}));
    EXPECT_FALSE(kept_when_doubted(candidate_source::router_name));
    EXPECT_FALSE(kept_when_doubted(candidate_source::geoip));
    EXPECT_EQ(confidence_of(candidate_source::geoip), placement_confidence::low);
    EXPECT_EQ(located_by_text(make_candidate(candidate_source::router_name, london, "London", "lhr")),
              "router name (lhr)");
    // Without a place name the position is told instead, rounded to two decimals with the sign
    // turned into a letter: -33.868 becomes 33.87S and -151.2093 becomes 151.21W.
    EXPECT_EQ(candidate_words(make_candidate(candidate_source::hosts, geo_point{-33.868, -151.2093})),
              "hosts cache 33.87S 151.21W");
}

} // namespace
} // namespace hop
