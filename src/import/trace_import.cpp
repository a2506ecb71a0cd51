#include "import/trace_import.h"

#include <array>
#include <cmath>
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "base/ip_address.h"
#include "import/json_pieces.h"
#include "tracing/row_text.h"
#include "tracing/trace_file.h"

namespace hop {

namespace {

using json = nlohmann::json;

// The highest TTL either format gives a hop.
constexpr std::int64_t ttl_max = 255;

// ---- Messages ----

std::string where(const json_piece& piece) {
    if (piece.in_array) return "Result " + std::to_string(piece.index) + " (line " + std::to_string(piece.line) + ")";
    return "Line " + std::to_string(piece.line);
}

class message_list {
public:
    explicit message_list(std::vector<std::string>& out) : out_(out) {}
    void add(const json_piece& piece, std::string_view text) {
        if (out_.size() < import_message_max)
            out_.push_back(where(piece) + ": " + std::string(text));
        else
            ++more_;
    }
    void finish() {
        if (more_ > 0) out_.push_back(std::to_string(more_) + " more messages not shown");
    }

private:
    std::vector<std::string>& out_;
    std::size_t more_ = 0;
};

// ---- Fields ----

const json* field(const json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> string_field(const json& object, const char* key) {
    const json* v = field(object, key);
    if (v == nullptr || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::optional<std::int64_t> integer_field(const json& object, const char* key) {
    const json* v = field(object, key);
    if (v == nullptr) return std::nullopt;
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v->is_number_integer()) return v->get<std::int64_t>();
    return std::nullopt;
}

std::string quoted(const char* key) { return "\"" + std::string(key) + "\""; }

// A round trip in milliseconds as either format writes it, in microseconds; -1 when it is
// no number, negative or beyond any real round trip (a day).
std::int64_t rtt_us_of(const json* value) {
    if (value == nullptr || !value->is_number()) return -1;
    const double ms = value->get<double>();
    if (!std::isfinite(ms) || ms < 0 || ms > 86'400'000.0) return -1;
    return std::llround(ms * 1000.0);
}

// A name the trace list and a trace file can hold: one token, no blank or control character,
// at most trace_token_max bytes.
std::string token_text(std::string_view text) {
    std::string out(text.substr(0, trace_token_max));
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F) c = '_';
    }
    return out;
}

// ---- Address families ----

// A hop's address holds IPv4 only today. An address of another family is told apart from a
// text that is no address at all, so that an IPv6 result is left out as not supported yet;
// with IPv6 in ip_address, it is read here and the families below take it.
enum class family : std::uint8_t { ipv4, ipv6, none };

family family_of(std::string_view text) {
    if (parse_ip_address(text)) return family::ipv4;
    if (text.find(':') != std::string_view::npos) return family::ipv6;
    return family::none;
}

constexpr const char* ipv6_not_yet = "an IPv6 result; only IPv4 results are imported so far";

// ---- Rows ----

hop_row hop_at(ip_address address, std::int64_t rtt_us) {
    hop_row row;
    row.kind = row_kind::hop;
    row.address = address;
    row.rtt_us = rtt_us;
    row.colour = colour_black;
    return row;
}

hop_row timeout_row() {
    hop_row row;
    row.kind = row_kind::timeout;
    row.name = timed_out_text;
    row.colour = colour_red;
    return row;
}

// Ends the rows as a trace of the program ends: "Done" when the destination answered.
// Returns false (a reason in `why`) when no hop answered at all, which the store could not
// hold as a trace.
bool finish_rows(imported_trace& trace, ip_address destination, std::string& why) {
    bool any_hop = false;
    for (const hop_row& row : trace.rows) any_hop = any_hop || row.kind == row_kind::hop;
    if (!any_hop) {
        why = "no hop answered, so there is no route to show";
        return false;
    }
    const hop_row* last = nullptr;
    for (const hop_row& row : trace.rows)
        if (row.kind == row_kind::hop) last = &row;
    if (last->address == destination && trace.rows.back().kind == row_kind::hop)
        trace.rows.push_back(message_row(done_text, colour_blue, row_kind::done));
    return true;
}

// ---- RIPE Atlas ----

// The measurement type of a RIPE Atlas result: "type" from firmware 4460 on, the older
// results' "msm_name", and for results with neither the shape of their "result".
std::string atlas_type(const json& r) {
    if (auto t = string_field(r, "type")) return *t;
    if (auto name = string_field(r, "msm_name")) {
        std::string lower = *name;
        for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return lower;
    }
    const json* result = field(r, "result");
    if (result != nullptr && result->is_array() && !result->empty() && result->front().is_object() &&
        result->front().contains("hop"))
        return "traceroute";
    return {};
}

// The address family a RIPE Atlas result says: "af" (firmware 4460 on), else 4400's "pf" or
// "mode" ("ICMP4", "UDP6"), else the family of the destination address.
std::optional<int> atlas_family(const json& r, std::string_view destination, std::string& why) {
    for (const char* key : {"af", "pf"}) {
        if (field(r, key) == nullptr) continue;
        const std::optional<std::int64_t> af = integer_field(r, key);
        if (!af || (*af != 4 && *af != 6)) {
            why = quoted(key) + " is neither 4 nor 6";
            return std::nullopt;
        }
        return static_cast<int>(*af);
    }
    if (auto mode = string_field(r, "mode"); mode && !mode->empty()) return mode->back() == '6' ? 6 : 4;
    return family_of(destination) == family::ipv6 ? 6 : 4;
}

// The reply a hop keeps of the hop's replies: the first that has an address and a round trip,
// else the first with an address; none when every probe timed out.
struct atlas_reply {
    ip_address address;
    std::int64_t rtt_us = -1;
};

std::optional<atlas_reply> first_reply(const json& replies, std::int64_t hop, std::vector<std::string>& notes) {
    std::optional<atlas_reply> with_address;
    for (const json& reply : replies) {
        if (!reply.is_object() || reply.contains("x")) continue;
        const std::optional<std::string> from = string_field(reply, "from");
        if (!from) continue;
        const std::optional<ip_address> address = parse_ip_address(*from);
        if (!address) {
            notes.push_back("hop " + std::to_string(hop) + ": \"from\" is no IPv4 address; that reply is left out");
            continue;
        }
        const std::int64_t rtt = rtt_us_of(field(reply, "rtt"));
        if (rtt >= 0) return atlas_reply{*address, rtt};
        if (!with_address) with_address = atlas_reply{*address, -1};
    }
    return with_address;
}

bool read_atlas(const json& r, imported_trace& out, std::string& why, std::vector<std::string>& notes) {
    const std::string type = atlas_type(r);
    const json* result = field(r, "result");
    if (type.empty() && result != nullptr && result->is_string()) {
        why = "a firmware 1 result, whose traceroute is plain text, which is not read";
        return false;
    }
    if (type != "traceroute") {
        why = type.empty() ? "a RIPE Atlas result of no known measurement type"
                           : "a RIPE Atlas " + token_text(type) + " result, not a traceroute";
        return false;
    }
    // Firmware 4400 names the destination "addr" and its name "name".
    std::optional<std::string> destination = string_field(r, "dst_addr");
    if (!destination && field(r, "dst_addr") == nullptr) destination = string_field(r, "addr");
    if (!destination) {
        why = field(r, "dst_addr") == nullptr ? "no \"dst_addr\"" : "\"dst_addr\" is no text";
        return false;
    }
    const std::optional<int> af = atlas_family(r, *destination, why);
    if (!af) return false;
    if (*af == 6) {
        why = ipv6_not_yet;
        return false;
    }
    const std::optional<ip_address> destination_address = parse_ip_address(*destination);
    if (!destination_address) {
        why = "\"dst_addr\" is no IPv4 address";
        return false;
    }
    const std::optional<std::int64_t> probe = integer_field(r, "prb_id");
    if (!probe) {
        why = field(r, "prb_id") == nullptr ? "no \"prb_id\"" : "\"prb_id\" is no whole number";
        return false;
    }
    if (result == nullptr || !result->is_array()) {
        why = result == nullptr ? "no \"result\"" : "\"result\" is no list of hops";
        return false;
    }

    std::optional<std::string> name = string_field(r, "dst_name");
    if (!name) name = string_field(r, "name");
    out.name = token_text("probe-" + std::to_string(*probe) + ">" + (name && !name->empty() ? *name : *destination));
    std::size_t position = 0;
    for (const json& item : *result) {
        ++position;
        const std::optional<std::int64_t> hop = item.is_object() ? integer_field(item, "hop") : std::nullopt;
        if (!hop || *hop < 1 || *hop > ttl_max) {
            why = "hop " + std::to_string(position) + " of \"result\" has no \"hop\" number from 1 to 255";
            return false;
        }
        const json* replies = field(item, "result");
        if (replies == nullptr || !replies->is_array()) {
            if (auto error = string_field(item, "error")) {
                notes.push_back("hop " + std::to_string(*hop) + ": " + token_text(*error).substr(0, 80));
                out.rows.push_back(timeout_row());
                continue;
            }
            why = "hop " + std::to_string(*hop) + " has no \"result\"";
            return false;
        }
        const std::optional<atlas_reply> reply = first_reply(*replies, *hop, notes);
        out.rows.push_back(reply ? hop_at(reply->address, reply->rtt_us) : timeout_row());
    }
    return finish_rows(out, *destination_address, why);
}

// ---- scamper ----

// Objects of sc_warts2json that are no measurement: the cycles and lists around the results.
bool scamper_bookkeeping(std::string_view type) {
    return type == "cycle-start" || type == "cycle-stop" || type == "cycle-def" || type == "list";
}

bool read_scamper(const json& r, const std::string& type, imported_trace& out, std::string& why) {
    if (type != "trace") {
        why = "a scamper " + token_text(type) + " result, not a trace";
        return false;
    }
    std::optional<ip_address> ends[2];
    const char* keys[2] = {"src", "dst"};
    for (int i = 0; i < 2; ++i) {
        const std::optional<std::string> text = string_field(r, keys[i]);
        if (!text) {
            why = field(r, keys[i]) == nullptr ? "no " + quoted(keys[i]) : quoted(keys[i]) + " is no text";
            return false;
        }
        if (family_of(*text) == family::ipv6) {
            why = ipv6_not_yet;
            return false;
        }
        ends[i] = parse_ip_address(*text);
        if (!ends[i]) {
            why = quoted(keys[i]) + " is no IPv4 address";
            return false;
        }
    }
    out.name = token_text(to_text(*ends[0]) + ">" + to_text(*ends[1]));

    // The first answer to each TTL; the hops list every answer, in the order they came.
    std::array<std::optional<hop_row>, ttl_max + 1> by_ttl{};
    std::int64_t last_ttl = 0;
    if (const json* hops = field(r, "hops"); hops != nullptr) {
        if (!hops->is_array()) {
            why = "\"hops\" is no list";
            return false;
        }
        std::size_t position = 0;
        for (const json& h : *hops) {
            ++position;
            const std::optional<std::int64_t> ttl = h.is_object() ? integer_field(h, "probe_ttl") : std::nullopt;
            if (!ttl || *ttl < 1 || *ttl > ttl_max) {
                why = "hop " + std::to_string(position) + " of \"hops\" has no \"probe_ttl\" from 1 to 255";
                return false;
            }
            const std::optional<std::string> addr = string_field(h, "addr");
            const std::optional<ip_address> address = addr ? parse_ip_address(*addr) : std::nullopt;
            if (!address) {
                why = "hop " + std::to_string(position) + " of \"hops\" has no IPv4 \"addr\"";
                return false;
            }
            auto& slot = by_ttl[static_cast<std::size_t>(*ttl)];
            if (!slot) slot = hop_at(*address, rtt_us_of(field(h, "rtt")));
            if (*ttl > last_ttl) last_ttl = *ttl;
        }
    }
    // The TTLs probed: from the first hop to the last answer, or further when the trace went
    // on probing in silence ("hop_count"; a trace stopped by its gap limit ends in timeouts).
    std::int64_t first = integer_field(r, "firsthop").value_or(1);
    if (first < 1 || first > ttl_max) first = 1;
    std::int64_t last = last_ttl;
    if (const std::optional<std::int64_t> count = integer_field(r, "hop_count"); count && *count > last)
        last = *count < ttl_max ? *count : ttl_max;
    for (std::int64_t ttl = first; ttl <= last; ++ttl) {
        const auto& slot = by_ttl[static_cast<std::size_t>(ttl)];
        out.rows.push_back(slot ? *slot : timeout_row());
    }
    return finish_rows(out, *ends[1], why);
}

// ---- One piece of the file ----

void read_piece(const json_piece& piece, import_result& result, message_list& messages) {
    const auto left_out = [&](std::string_view why) {
        ++result.left_out;
        messages.add(piece, why);
    };
    json value;
    try {
        value = json::parse(piece.text.begin(), piece.text.end(), nullptr, false);
    } catch (const std::exception&) {
        value = json(json::value_t::discarded);
    }
    if (value.is_discarded()) {
        ++result.results;
        left_out("not JSON");
        return;
    }
    if (!value.is_object()) {
        ++result.results;
        left_out("not a result (a JSON object was expected)");
        return;
    }
    imported_trace trace;
    std::string why;
    std::vector<std::string> notes;
    bool read = false;
    if (value.contains("prb_id") || value.contains("msm_id") || value.contains("fw")) {
        ++result.results;
        read = read_atlas(value, trace, why, notes);
    } else if (const std::optional<std::string> type = string_field(value, "type")) {
        if (scamper_bookkeeping(*type)) return;
        ++result.results;
        read = read_scamper(value, *type, trace, why);
    } else {
        ++result.results;
        why = "neither a RIPE Atlas nor a scamper result";
    }
    for (const std::string& note : notes) messages.add(piece, note);
    if (!read) {
        left_out(why);
        return;
    }
    result.traces.push_back(std::move(trace));
}

} // namespace

import_result parse_import(std::string_view text) {
    import_result result;
    message_list messages(result.messages);
    json_pieces pieces(text);
    json_piece piece;
    while (pieces.next(piece)) {
        switch (piece.kind) {
        case piece_kind::value: {
            const std::size_t before = result.left_out;
            read_piece(piece, result, messages);
            // A value spread over lines that is no JSON is most likely a broken line of JSON
            // Lines that ran into the next ones: those are read again on their own.
            if (result.left_out > before && piece.text.find('\n') != std::string_view::npos) pieces.resume_after(piece);
            break;
        }
        case piece_kind::too_deep:
            ++result.results;
            ++result.left_out;
            messages.add(piece, "nested too deeply to be a result");
            break;
        case piece_kind::unterminated:
            ++result.results;
            ++result.left_out;
            messages.add(piece, "the text ends inside this result");
            pieces.resume_after(piece);
            break;
        }
    }
    messages.finish();
    return result;
}

import_status read_import_file(const std::string& path, import_result& out) {
    out = import_result{};
    byte_buffer bytes;
    switch (read_file_bytes(path, import_file_limit, bytes)) {
    case file_status::ok: break;
    case file_status::too_large: return import_status::too_large;
    case file_status::missing:
    case file_status::not_regular:
    case file_status::unreadable: return import_status::cannot_open;
    }
    out = parse_import(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return import_status::ok;
}

std::string import_file_message(import_status status, const std::string& path, std::string_view title) {
    switch (status) {
    case import_status::ok: return {};
    case import_status::cannot_open: return "Can't read file " + std::string(title);
    case import_status::too_large: return too_large_message(path, import_file_limit);
    }
    return {};
}

bool add_imported_traces(trace_store& store, const import_result& result) {
    if (store.writing()) return false;
    for (const imported_trace& trace : result.traces) {
        bool any_hop = false;
        for (const hop_row& row : trace.rows) any_hop = any_hop || row.kind == row_kind::hop;
        if (!any_hop) continue;
        store.append_trace_name(trace.name);
        store.begin_trace_build();
        for (const hop_row& row : trace.rows) {
            if (row.kind != row_kind::hop) {
                store.add_message(row.name, row.colour, row.kind);
                continue;
            }
            hop_t hop;
            static_cast<hop_row&>(hop) = row;
            store.add_hop(std::move(hop), false);
        }
    }
    return true;
}

} // namespace hop
