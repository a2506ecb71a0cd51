#pragma once
// The records of a trace: its rows (hops and message rows) and the plotted route.

#include <cstdint>
#include <memory>
#include <string>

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

// Where a hop's position came from.
enum class location_source : std::uint8_t { none, update, hosts, networks, dns_loc };

// One row of a trace: a hop, or a message row ("Done", "Timed out. Retrying... "). hop_row
// is the row's own data, which a copy of the row takes whole; hop_t adds the link to the
// next row of its chain.
struct hop_row {
    std::string name;                   // reverse name or dotted address; a message row: the message
    std::string address;                // dotted IPv4 address; a message row: " "
    std::string location;               // location text, "Unresolved", or empty while not yet resolved
    std::string time;                   // "%4dms"; a message row: " "
    std::int32_t colour = colour_black; // 0x00BBGGRR
    std::int32_t by_loc = 0;            // 1 when the position came from a DNS LOC record

    // The row's data, from which the texts above are made.
    row_kind kind = row_kind::hop;
    std::uint32_t address_value = 0; // the hop's IPv4 address, network byte order; 0 for a message row
    std::int64_t rtt_us = -1;        // round-trip time in microseconds; -1 when not known
    bool located = false;            // whether latitude and longitude hold the hop's position
    double latitude = 0.0;           // degrees, north positive
    double longitude = 0.0;          // degrees, east positive
    location_source source = location_source::none;

    // Whether the row is a message row ("Done", a timeout, an error) rather than a hop; told
    // by its kind, so a router that happens to be named "Done" is still a hop.
    bool is_message() const { return kind != row_kind::hop; }
};

struct hop_t : hop_row {
    std::unique_ptr<hop_t> next;
};

// One hop as plotted.
struct label_t {
    std::unique_ptr<label_t> next;
    std::string text;
    std::int32_t x = 0, y = 0; // map position
    std::int32_t by_loc = 0;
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
