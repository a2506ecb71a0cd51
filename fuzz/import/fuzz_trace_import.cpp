// The import of RIPE Atlas and scamper results. Whatever the bytes, every result is either a
// trace or counted as left out, every trace begins with a hop the store can hold and has at
// most a row a TTL and "Done", its name is one token, and what the store then holds saves to
// a trace file that reads back with as many traces.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "import/trace_import.h"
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

void check(bool ok) {
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const hop::import_result result = hop::parse_import(std::string_view(reinterpret_cast<const char*>(data), size));
    check(result.traces.size() + result.left_out == result.results);
    check(result.messages.size() <= hop::import_message_max + 1);
    for (const hop::imported_trace& trace : result.traces) {
        check(!trace.name.empty() && trace.name.size() <= hop::trace_token_max);
        for (const char c : trace.name) check(static_cast<unsigned char>(c) > 0x20 && c != 0x7F);
        check(!trace.rows.empty() && trace.rows.size() <= 256 + 1);
        bool any_hop = false;
        for (const hop::hop_row& row : trace.rows) any_hop = any_hop || row.kind == hop::row_kind::hop;
        check(any_hop);
    }

    program p;
    check(hop::add_imported_traces(p.store, result));
    check(p.store.trace_count().get() == static_cast<std::int32_t>(result.traces.size()));
    std::string text;
    check(p.store.visit_entries(
        [&](const std::vector<hop::trace_entry>& entries) { text = hop::format_trace_file(entries); }));
    program again;
    check(hop::read_trace_text(again.store, text.data(), text.size()) == hop::trace_file_status::ok);
    check(again.store.trace_count().get() == p.store.trace_count().get());
    return 0;
}
