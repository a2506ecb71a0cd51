/*
 * Feeds scripted rounds to a route_change_log and compares the changes that note() returns with
 * expected ones. The log remembers answers from earlier rounds, so rounds must be noted in order.
 * A table of routes settles which differences count as changes, and a second test checks how one
 * change is written as text and as JSON.
 */
#include "watch/route_changes.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace hop {
namespace {

ip_address v4(const char* text) { return ip_address::from_network_order(inet_addr(text)); }

// A round of `addresses` by TTL from 1; null for a TTL without answer.
watch_round round_of(int number, const std::vector<const char*>& addresses) {
    watch_round round;
    round.number = number;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        round_hop hop;
        hop.ttl = static_cast<int>(i) + 1;
        // A null leaves the reply at its defaults, yet the hop is still added, so the TTLs after
        // it keep their places.
        if (addresses[i] != nullptr) {
            hop.reply.kind = reply_kind::time_exceeded;
            hop.reply.address = v4(addresses[i]);
            hop.reply.rtt_us = 1000;
        }
        round.hops.push_back(hop);
    }
    return round;
}

// Each case: the rounds in order, and the changes as "round:ttl:from>to".
TEST(RouteChanges, ATtlThatAnswersFromAnotherAddressIsAChangeAndASilenceIsNot) {
    const char* a = "198.51.100.6";
    const char* b = "198.51.100.18";
    const char* c = "203.0.113.9";
    struct row {
        const char* name;
        std::vector<std::vector<const char*>> rounds;
        std::vector<std::string> changes;
    };
    // In the change after a silence, round 2 leaves a as the last answer at TTL 1, so b in round 3
    // gives "3:1:" with a>b.
    for (const row& r : std::vector<row>{
             {"steady route", {{a, c}, {a, c}, {a, c}}, {}},
             {"first answers are no change", {{nullptr, nullptr}, {a, c}}, {}},
             {"a lost probe is no change", {{a, c}, {nullptr, c}, {a, c}}, {}},
             {"a change after a silence is against the last answer",
              {{a, c}, {nullptr, c}, {b, c}},
              {"3:1:198.51.100.6>198.51.100.18"}},
             {"back and forth", {{a}, {b}, {a}}, {"2:1:198.51.100.6>198.51.100.18", "3:1:198.51.100.18>198.51.100.6"}},
             {"two TTLs in one round, in TTL order",
              {{a, b}, {b, a}},
              {"2:1:198.51.100.6>198.51.100.18", "2:2:198.51.100.18>198.51.100.6"}},
             {"a longer route adds TTLs without a change", {{a}, {a, c}}, {}},
         }) {
        SCOPED_TRACE(r.name);
        // A fresh log for each row keeps one route's answers from becoming the next one's
        // baseline.
        route_change_log log;
        std::vector<std::string> seen;
        int number = 0;
        for (const auto& addresses : r.rounds)
            for (const route_change& change : log.note(round_of(++number, addresses), {}))
                seen.push_back(std::to_string(change.round) + ":" + std::to_string(change.ttl) + ":" +
                               to_text(change.from) + ">" + to_text(change.to));
        EXPECT_EQ(seen, r.changes);
        // The log must also keep as many changes as its note() calls returned in total.
        EXPECT_EQ(log.all().size(), r.changes.size());
    }
}

TEST(RouteChanges, LineAndJsonSayTheRoundTheTimeAndBothAddresses) {
    route_change_log log;
    // Round 6 only sets the baseline; TTL 1 stays the same in round 7, so just TTL 2 changes.
    log.note(round_of(6, {"192.0.2.1", "198.51.100.6"}), {});
    // 2027-01-01T08:30:12.345Z
    const std::chrono::system_clock::time_point at{std::chrono::milliseconds(1798792212345)};
    const std::vector<route_change> changes = log.note(round_of(7, {"192.0.2.1", "198.51.100.18"}), at);
    ASSERT_EQ(changes.size(), 1U);
    EXPECT_EQ(route_change_line(changes[0]),
              "round 7 (2027-01-01T08:30:12.345Z): hop 2 changed from 198.51.100.6 to 198.51.100.18");
    const nlohmann::json expected = {
        {"kind", "route_change"}, {"round", 7},           {"time", "2027-01-01T08:30:12.345Z"}, {"ttl", 2},
        {"from", "198.51.100.6"}, {"to", "198.51.100.18"}};
    // Comparing parsed values makes key order and spacing irrelevant, but round and ttl must be
    // numbers, not strings.
    EXPECT_EQ(nlohmann::json::parse(route_change_json(changes[0])), expected);
}

} // namespace
} // namespace hop
