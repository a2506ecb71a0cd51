// The printed trace of several flows: the table and the JSON lines, from a trace made here.

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "app/headless_flows.h"

namespace hop {
namespace {

ip_address ip(const char* text) { return ip_address::from_network_order(inet_addr(text)); }

// Three flows, numbered from 0, that part at TTL 2 and meet again at TTL 3. Round-trip times are
// in microseconds: 1500 is printed as 1.5 ms.
flow_trace diamond() {
    flow_trace t;
    t.hops.push_back({1, {{ip("10.0.0.1"), {0, 1, 2}, 1500}}, {}});
    t.hops.push_back({2, {{ip("10.0.1.1"), {0, 2}, 2250}, {ip("10.0.2.1"), {1}, 2000}}, {}});
    // Flow 2 is in the last list, the silent flows, so it belongs to no address of this TTL.
    t.hops.push_back({3, {{ip("203.0.113.2"), {0, 1}, 3000}}, {2}});
    t.reached = 2;
    return t;
}

// An empty name means none was found: the table prints it as "-" and the JSON as null.
std::string name_of(const ip_address& address) { return address == ip("10.0.0.1") ? "gw.example" : ""; }

trace_options three_udp_flows(trace_format format) {
    trace_options request;
    request.probing.method = probe_method::udp;
    request.flows = 3;
    request.format = format;
    return request;
}

TEST(FlowOutput, TableShowsEachTtlsAddressesAndWhereThePathsSplit) {
    const std::string text =
        format_flow_trace(diamond(), three_udp_flows(trace_format::table), "dest.example", ip("203.0.113.2"), name_of);
    // TTL 3 has one address and a silent flow, which gets a "*" row of its own but does not count
    // as a split. Further rows of one TTL leave the hop column blank.
    EXPECT_EQ(text,
              "hop  address          name                            flows\n"
              "  1  10.0.0.1         gw.example                      0 1 2\n"
              "  2  10.0.1.1         -                               0 2  (paths split)\n"
              "     10.0.2.1         -                               1\n"
              "  3  203.0.113.2      -                               0 1\n"
              "     *                                                2\n"
              "2 of 3 flows reached the destination\n");
}

TEST(FlowOutput, JsonHasALineATtlAndAnEnd) {
    std::istringstream lines(
        format_flow_trace(diamond(), three_udp_flows(trace_format::json), "dest.example", ip("203.0.113.2"), name_of));
    std::vector<nlohmann::json> rows;
    for (std::string line; std::getline(lines, line);) rows.push_back(nlohmann::json::parse(line));
    // Three TTLs and the end line; the assertion stops the test before rows[3] could be read out
    // of range.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], nlohmann::json::parse(R"({"kind":"flows","ttl":1,"split":false,"addresses":[
        {"address":"10.0.0.1","name":"gw.example","flows":[0,1,2],"rtt_ms":1.5}],"silent":[]})"));
    EXPECT_EQ(rows[1]["split"], true);
    EXPECT_EQ(rows[1]["addresses"][1], nlohmann::json::parse(R"({"address":"10.0.2.1","name":null,"flows":[1],
        "rtt_ms":2.0})"));
    EXPECT_EQ(rows[2]["silent"], nlohmann::json::parse("[2]"));
    // Whole objects are compared, so an added or lost field fails here, while the order of keys
    // does not matter.
    EXPECT_EQ(rows[3], nlohmann::json::parse(R"({"kind":"end","method":"udp","flows":3,"reached":2,
        "destination":{"name":"dest.example","address":"203.0.113.2"},"outcome":"completed"})"));

    flow_trace failed;
    // A default reply is enough, since having a send error at all decides the outcome.
    failed.send_error = probe_reply{};
    trace_options tcp = three_udp_flows(trace_format::json);
    tcp.probing.method = probe_method::tcp;
    // With no hops the end line is the whole output, so it parses as a single JSON value.
    const auto end = nlohmann::json::parse(format_flow_trace(failed, tcp, "d", ip("203.0.113.2"), name_of));
    EXPECT_EQ(end["outcome"], "send-failed");
    EXPECT_EQ(end["method"], "tcp");
}

} // namespace
} // namespace hop
