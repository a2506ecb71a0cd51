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

// One row of a trace: a hop, or a message row ("Done", "Timed out. Retrying... ").
struct hop_t {
    std::unique_ptr<hop_t> next;
    std::string name;     // reverse name or dotted address; a message row: the message
    std::string address;  // dotted IPv4 address; a message row: " "
    std::string location; // location text, "Unresolved", or empty while not yet resolved
    std::string time;     // "%4dms"; a message row: " "
    std::int32_t colour = colour_black; // 0x00BBGGRR
    std::int32_t by_loc = 0; // 1 when the position came from a DNS LOC record

    bool is_message() const { return name == done_text || name == timed_out_text; }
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
