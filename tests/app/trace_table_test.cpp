// The table `hopscope HOST` prints for a person: each kind of row as one line in columns.
#include "app/trace_table.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hop {
namespace {

hop_t hop_at(const char* name, const char* address, std::int64_t rtt_us) {
    hop_t row;
    row.name = name;
    in_addr a{};
    inet_pton(AF_INET, address, &a);
    row.address = ip_address::from_network_order(a.s_addr);
    row.rtt_us = rtt_us;
    return row;
}

hop_t located(hop_t row, const char* text, location_source source) {
    row.position = hop_position{position_from_degrees(2.35, 48.85), 48.85, 2.35, source, text};
    return row;
}

hop_t message(const char* text, row_kind kind) {
    hop_t row;
    row.kind = kind;
    row.name = text;
    return row;
}

TEST(TraceTable, EachRowIsOneLineInColumns) {
    struct row {
        const char* what;
        hop_t hop;
        int ttl;
        std::string line; // empty: the table leaves the row out
    };
    const std::string long_name = "a-router-name-longer-than-its-column.example.net";
    // The location texts as the location table makes them, the degree sign two bytes.
    const char* paris = "   48.85\xC2\xB0 North,     2.35\xC2\xB0 East";
    const char* amsterdam = "   52.37\xC2\xB0 North,     4.89\xC2\xB0 East";
    std::vector<row> rows;
    rows.push_back({"named, placed by the networks cache",
                    located(hop_at("r1.hop.test", "192.0.2.2", 61), paris, location_source::networks), 1,
                    "  1  r1.hop.test                     192.0.2.2            0.061     48.85\xC2\xB0 North,     "
                    "2.35\xC2\xB0 East  networks cache\n"});
    rows.push_back({"no name, not located", hop_at("", "198.51.100.6", 12345678), 3,
                    "  3  -                               198.51.100.6     12345.678  -                                "
                    "-\n"});
    rows.push_back({"placed by a DNS LOC record, a round trip of whole milliseconds",
                    located(hop_at("r2.hop.test", "198.51.100.2", 2000), amsterdam, location_source::dns_loc), 12,
                    " 12  r2.hop.test                     198.51.100.2         2.000     52.37\xC2\xB0 North,     "
                    "4.89\xC2\xB0 East  DNS LOC\n"});
    rows.push_back({"update cache, a short location text, three-digit TTL",
                    located(hop_at("h", "10.0.0.1", 0), "1N 2E", location_source::update), 255,
                    "255  h                               10.0.0.1             0.000  1N 2E                            "
                    "update cache\n"});
    rows.push_back({"hosts cache", located(hop_at("h", "10.0.0.1", 999), "1N 2E", location_source::hosts), 7,
                    "  7  h                               10.0.0.1             0.999  1N 2E                            "
                    "hosts cache\n"});
    rows.push_back({"time not known", hop_at("r", "192.0.2.9", -1), 4,
                    "  4  r                               192.0.2.9                -  -                                "
                    "-\n"});
    rows.push_back({"a name longer than its column pushes the rest on", hop_at(long_name.c_str(), "192.0.2.9", 1500), 5,
                    "  5  " + long_name + "  192.0.2.9            1.500  -                                -\n"});
    rows.push_back({"timeout", message(timed_out_text, row_kind::timeout), 6, "  6  *\n"});
    rows.push_back(
        {"an error goes to standard error instead", message("Can't send probe: x", row_kind::message), 6, ""});
    rows.push_back({"the end of the trace", message(done_text, row_kind::done), 6, ""});
    // A router named "Done" is a hop: the kind is data, not the text.
    rows.push_back({"router named Done", hop_at("Done", "192.0.2.5", 2000), 8,
                    "  8  Done                            192.0.2.5            2.000  -                                "
                    "-\n"});
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(trace_table_line(r.hop, r.ttl), r.line);
    }
}

TEST(TraceTable, HeadingNamesTheColumnsOverThem) {
    const std::string heading = trace_table_heading();
    EXPECT_EQ(
        heading,
        "hop  name                            address             rtt ms  location                         located "
        "by\n");
    // Each heading starts where its column does, and the round trip ends where its figures end.
    const std::string line =
        trace_table_line(located(hop_at("r1", "192.0.2.2", 61), "48 51N 2 21E", location_source::networks), 1);
    EXPECT_EQ(line.find("r1"), heading.find("name"));
    EXPECT_EQ(line.find("192.0.2.2"), heading.find("address"));
    EXPECT_EQ(line.find("0.061") + 5, heading.find("rtt ms") + 6);
    EXPECT_EQ(line.find("48 51N"), heading.find("location"));
    EXPECT_EQ(line.find("networks cache"), heading.find("located by"));
    // A location text with degree signs (two bytes, one character each) is padded by its
    // characters, so "located by" stays over its column on screen.
    const std::string utf8 =
        trace_table_line(located(hop_at("r1", "192.0.2.2", 61), "   48.85\xC2\xB0 North,     2.35\xC2\xB0 East",
                                 location_source::networks),
                         1);
    EXPECT_EQ(utf8.find("networks cache"), heading.find("located by") + 2);
}

} // namespace
} // namespace hop
