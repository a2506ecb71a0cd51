// The trace file reader. Whatever the bytes, the trace list and the chains stay one to one,
// every chain begins with a hop, and what was read is a fixed point of the format: writing it
// and reading that back gives the same traces, so the same text again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tracing/trace_file.h"
#include "tracing/trace_store.h"

namespace {

class no_map final : public hop::map_picture {
public:
    void draw_marker(const hop::view_state&, hop::map_position, bool) override {}
    void draw_route(const hop::view_state&, hop::map_position, hop::map_position, bool) override {}
    void draw_label(const hop::view_state&, std::string_view, int, hop::map_position, hop::colour_t, bool) override {}
    void redraw_map() override {}
};

struct program {
    hop::view_state view;
    hop::busy_state busy;
    hop::null_hop_resolver resolver;
    hop::no_windows windows;
    no_map map;
    hop::trace_store store{view, busy, resolver, hop::store_sinks{windows, windows, map, windows}};
};

// The file text of what the store holds, after checking the list against the chains.
std::string checked_text(const program& p) {
    std::string text;
    const bool visited = p.store.visit_entries([&](const std::vector<hop::trace_entry>& entries) {
        if (static_cast<std::int32_t>(entries.size()) != p.store.trace_count().get()) std::abort();
        for (const auto& entry : entries) {
            if (!entry.chain || entry.chain->is_message()) std::abort();
            if (entry.name.empty() || entry.name.size() > hop::trace_token_max) std::abort();
        }
        text = hop::format_trace_file(entries);
    });
    if (!visited) std::abort();
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    program first;
    hop::read_trace_text(first.store, reinterpret_cast<const char*>(data), size);
    const std::string once = checked_text(first);

    program second;
    if (hop::read_trace_text(second.store, once.data(), once.size()) != hop::trace_file_status::ok) std::abort();
    if (checked_text(second) != once) std::abort();
    return 0;
}
