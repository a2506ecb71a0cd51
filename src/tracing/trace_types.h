#pragma once
// The records of a trace: its rows (hops and message rows) and the plotted route.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/ip_address.h"
#include "map/view_state.h"
#include "platform/icmp_prober.h"

namespace hop {

inline constexpr std::int32_t colour_black = 0;
inline constexpr std::int32_t colour_red = 255;
inline constexpr std::int32_t colour_blue = 16711680; // 0xFF0000

inline constexpr const char* done_text = "Done";
inline constexpr const char* timed_out_text = "Timed out. Retrying... ";
inline constexpr const char* unresolved_text = "Unresolved";

// What a row of a trace stands for. The text of a row is made from its data for display
// only; code that must know a row's kind asks this, never the text.
enum class row_kind : std::uint8_t {
    hop,     // a router or the destination answered
    timeout, // a probe got no answer ("Timed out. Retrying... ")
    message, // any other message of the engine (errors)
    done,    // the trace ended ("Done")
};

// Where a hop's position came from: the caches and DNS LOC, then, for hops those leave
// unplaced, a place read from the router's name and a GeoIP database.
enum class location_source : std::uint8_t { none, update, hosts, networks, dns_loc, router_name, geoip };

// How far a position can be trusted: high for the update cache (the user's corrections), DNS
// LOC and the hosts cache; medium for a router-name rule of the name's operator and the
// networks cache; low for a generic router-name hint and GeoIP.
enum class location_confidence : std::uint8_t { none, low, medium, high };

// A position one source offered for a hop, and what the round-trip check made of it.
struct location_candidate {
    location_source source = location_source::none;
    location_confidence confidence = location_confidence::none;
    double latitude = 0.0;  // degrees, north positive
    double longitude = 0.0; // degrees, east positive
    std::string place;      // the place's name where the source gives one
    std::string code;       // the code a router name was read by ("lhr"); else empty
    bool accepted = false;  // the hop stands here
    // Why it was refused, or why a position kept is in doubt ("name hint Sydney refused: 2 ms
    // allows 200 km"); empty for a position taken without doubt or not checked.
    std::string reason;
};

// What location found of a hop besides its position: the confidence of the position taken,
// the hop's AS, and every candidate tried, in the order they were tried.
struct hop_location_detail {
    location_confidence confidence = location_confidence::none;
    bool doubted = false;        // the position kept is one the round trip rules out
    bool rtt_refused = false;    // the round trip refused a candidate
    std::uint32_t as_number = 0; // 0: not known
    std::string as_name;
    std::vector<location_candidate> candidates;
};

// Where a hop stands, as location resolution found it.
struct hop_position {
    map_position at;        // on the map
    double latitude = 0.0;  // degrees, north positive
    double longitude = 0.0; // degrees, east positive
    location_source source = location_source::none;
    // The location text: made from the cache entry or LOC record that gave the position, with
    // its own hemisphere words and unsigned magnitudes, which the signed degrees above cannot
    // always give back (a position at 0 degrees south, a word a cache file spelled its way).
    std::string text;
};

// What a trace file gave for a hop that its numbers cannot make again: the reader keeps the
// tokens as read (an address that is no IPv4 address, a time without its leading blanks or
// in no "ms" form), so that the file is written back byte for byte and the rows show what
// the file said.
struct file_hop_texts {
    std::string address;
    std::string time;
};

// One row of a trace: a hop, or a message row ("Done", "Timed out. Retrying... "). hop_row
// is the row's own data, which a copy of the row takes whole; hop_t adds the link to the
// next row of its chain. The texts a row shows are made from it where they are shown
// (tracing/row_text.h).
struct hop_row {
    row_kind kind = row_kind::hop;
    // A hop: its name as looked up (a clean reverse name) or as a trace file gave it; empty
    // when it has none, and the dotted address is shown instead. A message row: the message.
    std::string name;
    ip_address address;       // the hop's address; unspecified for a message row
    std::int64_t rtt_us = -1; // round-trip time in microseconds; -1 when not known
    // 0x00BBGGRR. The engine's rows are black (hops), red (timeouts, errors) or blue ("Done");
    // a trace file holds any number for each row, which is kept to be written back.
    std::int32_t colour = colour_black;
    // Where the hop stands; none while unresolved or not yet resolved.
    std::optional<hop_position> position;
    // Set for a hop read from a trace file.
    std::optional<file_hop_texts> from_file;
    // Set by a resolver that tells more than the position; shared by the row's copies.
    std::shared_ptr<const hop_location_detail> location;
    // What the router said about itself in its answer's ICMP extensions (MPLS labels, the
    // interface); null without them. Shared by the row's copies.
    std::shared_ptr<const reply_extensions> extensions;

    // Whether the row is a message row ("Done", a timeout, an error) rather than a hop; told
    // by its kind, so a router that happens to be named "Done" is still a hop.
    bool is_message() const { return kind != row_kind::hop; }
    // Whether a DNS LOC record placed the hop.
    bool by_loc() const { return position && position->source == location_source::dns_loc; }
};

struct hop_t : hop_row {
    std::unique_ptr<hop_t> next;
};

// How sure a plotted hop's position is, for the marks drawn beside its marker. A hop of a
// resolver that tells no more than the position is always `placed`.
enum class hop_mark : std::uint8_t {
    placed,   // a position of medium or high confidence
    guess,    // a low-confidence position: a generic name hint or GeoIP
    unplaced, // no position: the hop is labelled at the previous hop's position
};

// One hop as plotted.
struct label_t {
    std::unique_ptr<label_t> next;
    std::string text;
    std::int32_t x = 0, y = 0; // map position
    std::int32_t by_loc = 0;
    hop_mark mark = hop_mark::placed;
    bool as_change = false; // the hop's AS is known and differs from the last known one before it
};

// One map position of the route at which one or more consecutive hops lie.
struct place_t {
    std::unique_ptr<place_t> next;
    std::unique_ptr<label_t> labels;
    std::int32_t count = 0;
    std::int32_t fan_start = 0;
};

// The plotted trace. The hop chain stays owned by its trace list entry.
struct trace_t {
    hop_t* hops = nullptr;
    std::unique_ptr<place_t> places;
};

} // namespace hop
