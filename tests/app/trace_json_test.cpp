// The JSON Lines rows of `hopscope --trace HOST --json`, read back with a strict parser.
#include "app/trace_json.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace hop {
namespace {

using nlohmann::json;

// Checks the two writers of the trace's JSON output: trace_row_json for one row and trace_end_json
// for the closing line. The small builders here make the input: hop_row turns dotted text into an
// address through address_of, located adds a position to a finished row, and message_row makes
// rows that have no address. Most tests then walk a table, parse the line written and compare
// values, so key order and spacing do not matter. Where the exact text matters, as for times and
// control characters, the raw line is examined instead.
std::uint32_t address_of(const char* dotted_text) {
    in_addr a{};
    // inet_pton stores the address in network byte order, which is what the callers hand to
    // ip_address::from_network_order, so no byte swap belongs here.
    inet_pton(AF_INET, dotted_text, &a);
    return a.s_addr;
}

// Address, time and position keep their defaults, which the tables below expect to come out as
// null.
hop_t message_row(const char* text, row_kind kind) {
    hop_t row;
    row.name = text;
    row.kind = kind;
    return row;
}

// The time is in microseconds, and -1 stands for a time that is not known.
hop_t hop_row(const char* name, const char* address, std::int64_t rtt_us) {
    hop_t row;
    row.name = name;
    row.address = ip_address::from_network_order(address_of(address));
    row.rtt_us = rtt_us;
    return row;
}

// Takes the row by value and returns it, so it can wrap hop_row in one expression. It leaves the
// location detail unset, so the confidence expected for such rows follows from the source alone.
hop_t located(hop_t row, double latitude, double longitude, location_source source) {
    // The order of the two angles differs within this line: position_from_degrees takes longitude
    // first, while the fields of hop_position take latitude first.
    row.position = hop_position{position_from_degrees(longitude, latitude), latitude, longitude, source, "somewhere"};
    return row;
}

TEST(TraceJson, RowsOfEveryKind) {
    struct row {
        const char* what;
        hop_t hop;
        // Passed for each row, but written for hops and timeouts alone; the message and done rows
        // expect null whatever is passed.
        int ttl;
        json expected;
    };
    const json null = nullptr;
    std::vector<row> rows;
    // The plain hop: 1234 microseconds become 1.234 ms. Its candidates are an empty array, whereas
    // rows that are not hops have null there, so a reader can tell "none found" from "does not
    // apply".
    rows.push_back({"hop without a position",
                    hop_row("r1.example", "192.0.2.1", 1234),
                    1,
                    {{"kind", "hop"},
                     {"ttl", 1},
                     {"name", "r1.example"},
                     {"address", "192.0.2.1"},
                     {"rtt_ms", 1.234},
                     {"latitude", null},
                     {"longitude", null},
                     {"source", "none"},
                     {"confidence", null},
                     {"asn", null},
                     {"as_name", null},
                     {"candidates", json::array()}}});
    // The parser compares numbers by value, so 301000 microseconds may be written as 301 or 301.0
    // and still match.
    rows.push_back({"hop placed by a DNS LOC record",
                    located(hop_row("syd.example", "203.0.113.33", 301000), -33.87, 151.21, location_source::dns_loc),
                    9,
                    {{"kind", "hop"},
                     {"ttl", 9},
                     {"name", "syd.example"},
                     {"address", "203.0.113.33"},
                     {"rtt_ms", 301.0},
                     {"latitude", -33.87},
                     {"longitude", 151.21},
                     {"source", "dns-loc"},
                     {"confidence", "high"},
                     {"asn", null},
                     {"as_name", null},
                     {"candidates", json::array()}}});
    // Seven microseconds must survive as 0.007 and not round to zero. The name here is the address
    // text itself, and it is still written as a name.
    rows.push_back({"hop placed by the networks cache, time under a millisecond",
                    located(hop_row("198.51.100.6", "198.51.100.6", 7), 50.12, 8.68, location_source::networks),
                    3,
                    {{"kind", "hop"},
                     {"ttl", 3},
                     {"name", "198.51.100.6"},
                     {"address", "198.51.100.6"},
                     {"rtt_ms", 0.007},
                     {"latitude", 50.12},
                     {"longitude", 8.68},
                     {"source", "networks"},
                     {"confidence", "medium"},
                     {"asn", null},
                     {"as_name", null},
                     {"candidates", json::array()}}});
    // Zero is a real value for the time, the latitude and the longitude: each must be written as
    // 0, not taken for missing and turned into null.
    rows.push_back({"hop from the update and hosts caches",
                    located(hop_row("h", "10.0.0.1", 0), 0.0, 0.0, location_source::update),
                    2,
                    {{"kind", "hop"},
                     {"ttl", 2},
                     {"name", "h"},
                     {"address", "10.0.0.1"},
                     {"rtt_ms", 0.0},
                     {"latitude", 0.0},
                     {"longitude", 0.0},
                     {"source", "update"},
                     {"confidence", "high"},
                     {"asn", null},
                     {"as_name", null},
                     {"candidates", json::array()}}});
    // The counterpart of the zero time above: -1 gives null, never a negative number of
    // milliseconds.
    rows.push_back({"hop whose time is not known",
                    hop_row("r", "192.0.2.9", -1),
                    4,
                    {{"kind", "hop"},
                     {"ttl", 4},
                     {"name", "r"},
                     {"address", "192.0.2.9"},
                     {"rtt_ms", null},
                     {"latitude", null},
                     {"longitude", null},
                     {"source", "none"},
                     {"confidence", null},
                     {"asn", null},
                     {"as_name", null},
                     {"candidates", json::array()}}});
    // The row's text moves from name to message, and name becomes null. Hop rows have no message
    // key at all, and the comparison of whole objects would fail if one appeared. A timeout keeps
    // its ttl, because it belongs to a known distance.
    rows.push_back({"timeout",
                    message_row(timed_out_text, row_kind::timeout),
                    5,
                    {{"kind", "timeout"},
                     {"ttl", 5},
                     {"name", null},
                     {"message", timed_out_text},
                     {"address", null},
                     {"rtt_ms", null},
                     {"latitude", null},
                     {"longitude", null},
                     {"source", "none"},
                     {"confidence", null},
                     {"asn", null},
                     {"as_name", null},
                     {"candidates", null}}});
    // The 2 passed as ttl must not appear, since this row describes the trace and not a hop at
    // that distance.
    rows.push_back({"error message",
                    message_row("Can't send probe: Network is unreachable", row_kind::message),
                    2,
                    {{"kind", "message"},
                     {"ttl", null},
                     {"name", null},
                     {"message", "Can't send probe: Network is unreachable"},
                     {"address", null},
                     {"rtt_ms", null},
                     {"latitude", null},
                     {"longitude", null},
                     {"source", "none"},
                     {"confidence", null},
                     {"asn", null},
                     {"as_name", null},
                     {"candidates", null}}});
    rows.push_back({"done",
                    message_row(done_text, row_kind::done),
                    6,
                    {{"kind", "done"},
                     {"ttl", null},
                     {"name", null},
                     {"message", "Done"},
                     {"address", null},
                     {"rtt_ms", null},
                     {"latitude", null},
                     {"longitude", null},
                     {"source", "none"},
                     {"confidence", null},
                     {"asn", null},
                     {"as_name", null},
                     {"candidates", null}}});
    // A router named "Done" is a hop: the kind is data, not the text.
    rows.push_back({"router named Done",
                    hop_row("Done", "192.0.2.5", 2000),
                    7,
                    {{"kind", "hop"},
                     {"ttl", 7},
                     {"name", "Done"},
                     {"address", "192.0.2.5"},
                     {"rtt_ms", 2.0},
                     {"latitude", null},
                     {"longitude", null},
                     {"source", "none"},
                     {"confidence", null},
                     {"asn", null},
                     {"as_name", null},
                     {"candidates", json::array()}}});
    // Completes the sources that give a confidence without any detail: hosts, update and dns-loc
    // are high, networks is medium.
    rows.push_back({"hosts cache",
                    located(hop_row("h2", "10.0.0.2", 1500), 1.5, -2.5, location_source::hosts),
                    8,
                    {{"kind", "hop"},
                     {"ttl", 8},
                     {"name", "h2"},
                     {"address", "10.0.0.2"},
                     {"rtt_ms", 1.5},
                     {"latitude", 1.5},
                     {"longitude", -2.5},
                     {"source", "hosts"},
                     {"confidence", "high"},
                     {"asn", null},
                     {"as_name", null},
                     {"candidates", json::array()}}});

    {
        // The one row here with a location detail. The position on the row is the accepted one,
        // Berlin, while the detail records how it was chosen.
        hop_t hop = located(hop_row("nyk-b1.example", "198.51.100.9", 20000), 52.5, 13.25, location_source::geoip);
        auto detail = std::make_shared<hop_location_detail>();
        detail->confidence = location_confidence::low;
        detail->as_number = 64500;
        detail->as_name = "Example Transit";
        // The refused candidate comes first and must stay first in the output. Its own confidence
        // and the matched text "nyk" are given here but are absent from the expected object, which
        // holds source, position, place, accepted and reason.
        detail->candidates.push_back({location_source::router_name, location_confidence::medium, 40.71, -74.01,
                                      "New_York", "nyk", false, "name hint New_York refused: 20 ms allows 2000 km"});
        // An accepted candidate has an empty reason, which must be written as null and not as an
        // empty string.
        detail->candidates.push_back(
            {location_source::geoip, location_confidence::low, 52.5, 13.25, "Berlin", "", true, ""});
        // Attaching the detail is what fills confidence, asn, as_name and candidates for this row;
        // without one, the AS fields are null and the candidates empty.
        hop.location = detail;
        rows.push_back({"hop placed by GeoIP after a refused name hint, with its AS",
                        std::move(hop),
                        4,
                        {{"kind", "hop"},
                         {"ttl", 4},
                         {"name", "nyk-b1.example"},
                         {"address", "198.51.100.9"},
                         {"rtt_ms", 20.0},
                         {"latitude", 52.5},
                         {"longitude", 13.25},
                         {"source", "geoip"},
                         {"confidence", "low"},
                         {"asn", 64500},
                         {"as_name", "Example Transit"},
                         {"candidates",
                          {{{"source", "router-name"},
                            {"position", {{"latitude", 40.71}, {"longitude", -74.01}}},
                            {"place", "New_York"},
                            {"accepted", false},
                            {"reason", "name hint New_York refused: 20 ms allows 2000 km"}},
                           {{"source", "geoip"},
                            {"position", {{"latitude", 52.5}, {"longitude", 13.25}}},
                            {"place", "Berlin"},
                            {"accepted", true},
                            {"reason", null}}}}}});
    }

    for (const row& r : rows) {
        const std::string line = trace_row_json(r.hop, r.ttl);
        SCOPED_TRACE(r.what);
        // JSON Lines readers split on newlines, so a row that held one would be read as two broken
        // rows.
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        // A row without ICMP extensions has null for them.
        json expected = r.expected;
        expected["mpls"] = nullptr;
        expected["interface"] = nullptr;
        // Equality covers the whole object, so a key that is missing, extra or renamed fails as
        // surely as a wrong value. Adding a field to the writer means adding it to the expected
        // rows too.
        EXPECT_EQ(json::parse(line), expected) << line;
    }
}

// Two labels and an interface in one reply. With false, the interface has its index and nothing
// else, so the test can see each absent part become null by itself.
std::shared_ptr<const reply_extensions> labels_and_interface(bool whole_interface) {
    reply_extensions e;
    e.label_count = 2;
    // The values stand in the order label, exp, s, ttl, as the expected JSON below shows.
    e.labels[0] = {16000, 5, false, 1};
    e.labels[1] = {299792, 0, true, 254};
    e.has_interface = true;
    e.has_index = true;
    e.index = 7;
    if (whole_interface) {
        e.has_mtu = true;
        e.mtu = 1500;
        e.address = ip_address::from_network_order(address_of("192.0.2.33"));
        const std::string name = "ge-0/0/1";
        // The name is held in an array with its length beside it, so the size must be set along
        // with the characters: 8 for "ge-0/0/1".
        std::copy(name.begin(), name.end(), e.name.begin());
        e.name_size = static_cast<std::uint8_t>(name.size());
    }
    return std::make_shared<const reply_extensions>(e);
}

TEST(TraceJson, WhatTheRouterSaidOfItself) {
    const json null = nullptr;
    // The s flag is a bool in the struct but a number in the JSON: false is 0 on the first label,
    // true is 1 on the last.
    const json labels = {{{"label", 16000}, {"exp", 5}, {"s", 0}, {"ttl", 1}},
                         {{"label", 299792}, {"exp", 0}, {"s", 1}, {"ttl", 254}}};
    struct row {
        const char* what;
        std::shared_ptr<const reply_extensions> extensions;
        row_kind kind;
        json mpls, interface;
    };
    // Has an interface but no index, name or address, and no labels. The interface must still be
    // an object, with 9000 as its mtu and null elsewhere, while mpls is null and not an empty
    // array.
    reply_extensions interface_only;
    interface_only.has_interface = true;
    interface_only.has_mtu = true;
    interface_only.mtu = 9000;
    // The last row carries the same extensions as the first and differs in its kind alone, which
    // shows that the kind decides whether they are written.
    const row rows[] = {
        {"labels and a whole interface",
         labels_and_interface(true),
         row_kind::hop,
         labels,
         {{"index", 7}, {"name", "ge-0/0/1"}, {"address", "192.0.2.33"}, {"mtu", 1500}}},
        {"an interface of index alone",
         labels_and_interface(false),
         row_kind::hop,
         labels,
         {{"index", 7}, {"name", null}, {"address", null}, {"mtu", null}}},
        {"an interface without labels",
         std::make_shared<const reply_extensions>(interface_only),
         row_kind::hop,
         null,
         {{"index", null}, {"name", null}, {"address", null}, {"mtu", 9000}}},
        {"a timeout row shows none", labels_and_interface(true), row_kind::timeout, null, null},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        hop_t hop = hop_row("r1.example", "192.0.2.1", 1234);
        hop.kind = r.kind;
        hop.extensions = r.extensions;
        const json got = json::parse(trace_row_json(hop, 3));
        EXPECT_EQ(got["mpls"], r.mpls);
        EXPECT_EQ(got["interface"], r.interface);
        // The fields before them stay as they were.
        if (r.kind == row_kind::hop) {
            // Checked for hops alone, because a timeout row writes null for its address even when
            // the hop holds one.
            EXPECT_EQ(got["address"], "192.0.2.1");
        }
    }
}

TEST(TraceJson, TimesKeepTheirMicroseconds) {
    // Written as the shortest decimal that reads back, not as binary fractions.
    struct row {
        std::int64_t rtt_us;
        const char* text;
    };
    // The expected text includes the key, so the value is matched where it stands. 20010
    // microseconds must read 20.01, and the largest row keeps all nine digits: 123456789 becomes
    // 123456.789.
    for (const row& r : std::vector<row>{{1, "\"rtt_ms\":0.001"},
                                         {1234, "\"rtt_ms\":1.234"},
                                         {20010, "\"rtt_ms\":20.01"},
                                         {123456789, "\"rtt_ms\":123456.789"}}) {
        // Searches the raw line, because parsing first would hide how the number was spelled.
        const std::string line = trace_row_json(hop_row("r", "192.0.2.1", r.rtt_us), 1);
        EXPECT_NE(line.find(r.text), std::string::npos) << line;
    }
}

TEST(TraceJson, AnyNameStaysValidJson) {
    const std::string replacement = "\xef\xbf\xbd"; // U+FFFD
    struct row {
        std::string name, expected;
    };
    // The second name is built with an explicit length, since a plain literal would end at its
    // first zero byte; 34 takes in the closing zero as well. The "bad" literal is split because
    // the b of "byte" would otherwise be read as part of the hex escape. Broken input is replaced
    // piece by piece: the overlong slash gives two replacement characters, the surrogate three,
    // and the lone lead byte at the end one.
    const std::vector<row> rows = {
        {"quote\" back\\slash", "quote\" back\\slash"},
        {std::string("nul\0, bell\x07, newline\n, tab\t, del\x7f", 34),
         std::string("nul\0, bell\x07, newline\n, tab\t, del\x7f", 34)},
        {"caf\xc3\xa9.example", "caf\xc3\xa9.example"}, // UTF-8 kept as it is
        {"bad\xff"
         "byte",
         "bad" + replacement + "byte"},                                    // never a UTF-8 byte
        {"cut\xc3", "cut" + replacement},                                  // a sequence cut short
        {"over\xc0\xaflong", "over" + replacement + replacement + "long"}, // an overlong slash
        {"\xed\xa0\x80surrogate", replacement + replacement + replacement + "surrogate"},
    };
    for (const row& r : rows) {
        hop_t hop = hop_row("", "192.0.2.1", 1000);
        // Set after hop_row, whose const char* parameter would cut the name at a zero byte.
        hop.name = r.name;
        const std::string line = trace_row_json(hop, 1);
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        // JSON forbids raw characters below 0x20 inside strings, so they must be escaped, while
        // 0x7f may stay as it is. The cast matters where char is signed: bytes of UTF-8 text would
        // be negative there and fail the comparison.
        for (const char c : line) EXPECT_GE(static_cast<unsigned char>(c), 0x20u) << line;
        json parsed;
        // The parser also throws on invalid UTF-8, so this catches a bad byte that was passed
        // through. It must stop the test, because the next check uses the parsed value.
        ASSERT_NO_THROW(parsed = json::parse(line)) << line;
        EXPECT_EQ(parsed["name"].get<std::string>(), r.expected) << line;
    }
}

TEST(TraceJson, TheLastLineSaysHowTheTraceEnded) {
    using std::chrono::milliseconds;
    // Milliseconds since 1970, chosen with a part below the second: the 123 at the end must
    // reappear in the expected "04:19:52.123Z", written in UTC.
    const std::chrono::system_clock::time_point started{milliseconds(1798777192123)};
    const json null = nullptr;
    const json dest = {{"name", "dest.example"}, {"address", "203.0.113.2"}};
    const auto v4 = [](const char* text) { return std::optional(ip_address::from_network_order(address_of(text))); };
    const auto v6 = [](const char* text) { return parse_ip6_address(text); };
    const json dest6 = {{"name", "dest.example"}, {"address", "2001:db8::2"}};
    struct row {
        // Either may be empty: both when the name did not resolve, the source alone when sending
        // failed. An empty one becomes null in the JSON.
        std::optional<ip_address> address, source;
        trace_outcome outcome;
        json destination, source_address;
        const char* outcome_word;
        // Defaults to the common case, so just the IPv6 row and the unresolved row, whose family
        // is null, need to give it.
        json family = "ipv4";
    };
    const std::vector<row> rows = {
        {v4("203.0.113.2"), v4("192.0.2.10"), trace_outcome::completed, dest, "192.0.2.10", "completed"},
        {v4("203.0.113.2"), v4("192.0.2.10"), trace_outcome::stopped, dest, "192.0.2.10", "stopped"},
        {std::nullopt,
         std::nullopt,
         trace_outcome::unresolved,
         {{"name", "dest.example"}, {"address", null}},
         null,
         "unresolved",
         null},
        {v4("203.0.113.2"), v4("192.0.2.10"), trace_outcome::no_icmp, dest, "192.0.2.10", "no-icmp"},
        {v4("203.0.113.2"), std::nullopt, trace_outcome::send_failed, dest, null, "send-failed"},
        // IPv6 addresses in their canonical text, whatever text they were read from.
        {v6("2001:DB8:0::2"), v6("2001:db8:0:1:0:0:0:10"), trace_outcome::completed, dest6, "2001:db8:0:1::10",
         "completed", "ipv6"},
    };
    for (const row& r : rows) {
        // The destination's name is the same for each row and is written even when there is no
        // address for it.
        const std::string line = trace_end_json({"dest.example", r.address, r.source, started, r.outcome});
        // Compared as a whole object, so the schema number is fixed here too: changing it in the
        // writer fails each row.
        const json expected = {{"kind", "end"},
                               {"schema", 2},
                               {"destination", r.destination},
                               {"family", r.family},
                               {"source_address", r.source_address},
                               {"started", "2027-01-01T04:19:52.123Z"},
                               {"outcome", r.outcome_word}};
        EXPECT_EQ(json::parse(line), expected) << line;
    }
}

} // namespace
} // namespace hop
