#include "app/trace_json.h"

#include <nlohmann/json.hpp>

#include "platform/name_service.h"
#include "tracing/row_text.h"

namespace hop {

namespace {

// Keys in the order they are set, so a line reads in a fixed order.
using json = nlohmann::ordered_json;

// Invalid UTF-8 is replaced rather than refused: a reverse name comes from the network and
// may hold any byte, and one bad name must not end the output.
std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

} // namespace

const char* kind_word(row_kind kind) {
    switch (kind) {
    case row_kind::hop: return "hop";
    case row_kind::timeout: return "timeout";
    case row_kind::message: return "message";
    case row_kind::done: return "done";
    }
    return "message";
}

const char* source_word(location_source source) {
    switch (source) {
    case location_source::none: return "none";
    case location_source::update: return "update";
    case location_source::hosts: return "hosts";
    case location_source::networks: return "networks";
    case location_source::dns_loc: return "dns-loc";
    }
    return "none";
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
    const bool is_probe = is_hop || row.kind == row_kind::timeout;
    json j = json::object();
    j["kind"] = kind_word(row.kind);
    j["ttl"] = is_probe ? json(ttl) : json(nullptr);
    j["name"] = row_name_text(row);
    j["address"] = is_hop ? json(row_address_text(row)) : json(nullptr);
    j["rtt_ms"] = is_hop && row.rtt_us >= 0 ? json(static_cast<double>(row.rtt_us) / 1000.0) : json(nullptr);
    const bool located = is_hop && row.position;
    j["latitude"] = located ? json(row.position->latitude) : json(nullptr);
    j["longitude"] = located ? json(row.position->longitude) : json(nullptr);
    j["source"] = source_word(located ? row.position->source : location_source::none);
    return dump(j);
}

std::string trace_end_json(std::string_view destination, std::optional<std::uint32_t> address, trace_outcome outcome) {
    json j = json::object();
    j["kind"] = "end";
    j["destination"] = {{"name", std::string(destination)},
                        {"address", address ? json(dotted(*address)) : json(nullptr)}};
    j["outcome"] = outcome_word(outcome);
    return dump(j);
}

} // namespace hop
