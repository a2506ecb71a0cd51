/*
 * Turns the rows of a trace and its closing summary into single lines of JSON. A row's object is
 * filled in a fixed order: its own fields first, then the location detail, then the router's
 * extensions, each helper adding its keys to the same object. What a row cannot tell is mostly
 * written as null rather than left out, so readers find the same keys on hop and timeout lines.
 * Both kinds of line end in one dump step that replaces bad UTF-8.
 */
#include "app/trace_json.h"

#include <time.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "placement/candidate.h"
#include "platform/name_service.h"
#include "tracing/row_text.h"

namespace hop {

namespace {

// Keys in the order they are set, so a line reads in a fixed order.
using json = nlohmann::ordered_json;

// Invalid UTF-8 is replaced rather than refused: a reverse name comes from the network and
// may hold any byte, and one bad name must not end the output.
std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// The confidence of the row's position: as its resolver judged it, else as its source gives
// it; none without a position.
location_confidence confidence_of_row(const hop_row& row) {
    if (!row.position) return location_confidence::none;
    if (row.location) return row.location->confidence;
    // With no resolver's verdict, the position is turned back into a candidate and that
    // candidate's confidence is used; when none can be made, the answer is none.
    const auto c = candidate_from(*row.position);
    return c ? location_confidence_of(c->confidence) : location_confidence::none;
}

json candidate_json(const location_candidate& c) {
    json j = json::object();
    j["source"] = source_word(c.source);
    // A braced list of pairs that each start with a string becomes a JSON object, here one with
    // two keys.
    j["position"] = {{"latitude", c.latitude}, {"longitude", c.longitude}};
    j["place"] = c.place.empty() ? json(nullptr) : json(c.place);
    j["accepted"] = c.accepted;
    j["reason"] = c.reason.empty() ? json(nullptr) : json(c.reason);
    return j;
}

// Sets its keys for every kind of row; `is_hop` decides whether they may hold anything but null.
void add_location_detail(json& j, const hop_row& row, bool is_hop) {
    const location_confidence confidence = is_hop ? confidence_of_row(row) : location_confidence::none;
    j["confidence"] = confidence != location_confidence::none ? json(confidence_word(confidence)) : json(nullptr);
    // An AS number of 0 counts as unknown and makes both the number and the name null.
    const bool has_as = is_hop && row.location && row.location->as_number != 0;
    j["asn"] = has_as ? json(row.location->as_number) : json(nullptr);
    j["as_name"] = has_as ? json(row.location->as_name) : json(nullptr);
    json candidates = json::array();
    if (is_hop && row.location) {
        for (const location_candidate& c : row.location->candidates) candidates.push_back(candidate_json(c));
    }
    // A hop without a resolved location gets an empty array, while a row that is not a hop gets
    // null, so the two can be told apart.
    j["candidates"] = is_hop ? candidates : json(nullptr);
}

// "mpls" and "interface": what the hop's router said of itself, null without it.
void add_extensions(json& j, const hop_row& row, bool is_hop) {
    // Borrowed from the row, which keeps ownership; null for a row that is not a hop even if it
    // carries extensions.
    const reply_extensions* e = is_hop && row.extensions ? row.extensions.get() : nullptr;
    json mpls = nullptr;
    // No labels gives null, not an empty array.
    if (e != nullptr && e->label_count != 0) {
        mpls = json::array();
        for (std::size_t i = 0; i < e->label_count; ++i) {
            const reply_extensions::label& l = e->labels[i];
            mpls.push_back({{"label", l.value}, {"exp", l.exp}, {"s", l.bottom ? 1 : 0}, {"ttl", l.ttl}});
        }
    }
    j["mpls"] = mpls;
    json interface = nullptr;
    if (e != nullptr && e->has_interface) {
        interface = json::object();
        // Index and MTU have flags of their own, so a reported 0 stays a number; an empty name and
        // an unspecified address count as left out.
        interface["index"] = e->has_index ? json(e->index) : json(nullptr);
        interface["name"] = e->name_size != 0 ? json(e->name_text()) : json(nullptr);
        interface["address"] = e->address.is_unspecified() ? json(nullptr) : json(to_text(e->address));
        interface["mtu"] = e->has_mtu ? json(e->mtu) : json(nullptr);
    }
    j["interface"] = interface;
}

} // namespace

const char* kind_word(row_kind kind) {
    switch (kind) {
    case row_kind::hop: return "hop";
    case row_kind::timeout: return "timeout";
    case row_kind::message: return "message";
    case row_kind::done: return "done";
    }
    // Reached only by a value outside the enumeration, so the caller still gets a word and not a
    // null pointer.
    return "message";
}

const char* outcome_word(trace_outcome outcome) {
    switch (outcome) {
    case trace_outcome::none: return "none";
    case trace_outcome::completed: return "completed";
    case trace_outcome::stopped: return "stopped";
    case trace_outcome::unresolved: return "unresolved";
    case trace_outcome::no_icmp: return "no-icmp";
    case trace_outcome::send_failed: return "send-failed";
    }
    return "none";
}

std::string trace_row_json(const hop_row& row, int ttl) {
    const bool is_hop = row.kind == row_kind::hop;
    // Only hops and timeouts stand for a probe, so only they show the `ttl` passed in.
    const bool is_probe = is_hop || row.kind == row_kind::timeout;
    json j = json::object();
    j["kind"] = kind_word(row.kind);
    j["ttl"] = is_probe ? json(ttl) : json(nullptr);
    j["name"] = is_hop ? json(row_name_text(row)) : json(nullptr);
    // The one key that depends on the kind: a hop's line has no "message" at all.
    if (!is_hop) j["message"] = row.name;
    j["address"] = is_hop ? json(row_address_text(row)) : json(nullptr);
    // A negative time means unknown and gives null; 1234 microseconds become 1.234.
    j["rtt_ms"] = is_hop && row.rtt_us >= 0 ? json(static_cast<double>(row.rtt_us) / 1000.0) : json(nullptr);
    const bool located = is_hop && row.position;
    j["latitude"] = located ? json(row.position->latitude) : json(nullptr);
    j["longitude"] = located ? json(row.position->longitude) : json(nullptr);
    // Without a position this is the word for no source, not null.
    j["source"] = source_word(located ? row.position->source : location_source::none);
    add_location_detail(j, row, is_hop);
    add_extensions(j, row, is_hop);
    return dump(j);
}

std::string trace_end_json(const trace_summary& summary) {
    const auto address_json = [](const std::optional<ip_address>& a) { return a ? json(to_text(*a)) : json(nullptr); };
    json j = json::object();
    j["kind"] = "end";
    j["schema"] = trace_json_schema;
    j["destination"] = {{"name", summary.destination}, {"address", address_json(summary.address)}};
    // Taken from the resolved address, so it is null whenever "address" is.
    j["family"] = summary.address ? json(summary.address->is_v6() ? "ipv6" : "ipv4") : json(nullptr);
    j["source_address"] = address_json(summary.source_address);
    j["started"] = utc_time_text(summary.started);
    j["outcome"] = outcome_word(summary.outcome);
    return dump(j);
}

} // namespace hop
