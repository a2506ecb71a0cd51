#pragma once
// The trace store: every trace the program holds (the trace list) and the one trace whose
// route is drawn (the plotted trace, current_trace). Adding a hop resolves its
// position, lists it, files it into the plotted trace and draws the new piece of the
// route at once.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/shared_int.h"
#include "map/view_state.h"
#include "tracing/busy_state.h"
#include "tracing/hop_resolver.h"
#include "tracing/trace_sinks.h"
#include "tracing/trace_types.h"

namespace hop {

// One trace of the trace list: its name (the destination text) and, from its first hop
// on, its chain of rows, which always begins with a hop.
struct trace_entry {
    std::string name;
    std::unique_ptr<hop_t> chain;
};

// What a rebuild of the trace at an index of the trace list came to.
enum class rebuild_status {
    rebuilt,  // the trace at the index is the plotted trace again, its rows listed anew
    no_trace, // no trace (with a chain) at that index
    busy,     // a trace is being written: nothing was touched
};

// The windows the store reaches.
struct store_sinks {
    output_rows& rows;
    trace_list_lines& lines;
    map_picture& map;
    trace_shell& shell;
};

class trace_store {
public:
    // Refuses the list operations while busy.tracing is set (a trace runs).
    trace_store(view_state& view, const busy_state& busy, hop_resolver& resolver, store_sinks sinks);
    ~trace_store();
    trace_store(const trace_store&) = delete;
    trace_store& operator=(const trace_store&) = delete;

    // Forgets the build state before a new trace; the plotted trace is discarded.
    void begin_trace_build();
    // A trace engine writes a trace from its worker thread between these two calls. Meanwhile
    // the operations that change or hand out the trace list (rebuild_trace, delete_trace,
    // clear_traces, visit_entries) refuse and change nothing, so a caller on another thread
    // cannot race the worker. begin_writing is called before the worker starts, end_writing
    // by the worker as its last use of the store.
    void begin_writing();
    void end_writing();
    bool writing() const;

    // `hop` comes with its kind, name, address, round trip and colour set and no position;
    // resolution adds the position, its source and its location text.
    void add_hop(hop_t hop, bool draw_in_window);
    // The two halves of add_hop, for a trace whose hops are located ahead of their turn:
    // locate_hop sets the hop's position (none when unresolved) and gives its map position, or
    // none when no position is known (the hop then takes the previous hop's position once
    // added). It reads nothing of the store but the resolver and the LOC records option, so
    // it may run on any thread, several at a
    // time, as far as the resolver allows that. add_located_hop then adds the hop as add_hop
    // does, in the order the hops are to be listed.
    std::optional<map_position> locate_hop(hop_t& hop);
    void add_located_hop(hop_t hop, std::optional<map_position> at, bool draw_in_window);
    void add_message(std::string_view text, std::int32_t colour, row_kind kind);
    // End of a trace: a trace of which no hop had a position keeps its rows but no route.
    void finish_trace();
    // Makes the trace whose chain begins at `first_hop` the plotted trace, redraws the map
    // and lists its rows again. Refused (returns false) while a trace runs, so the worker's
    // chain and plotted trace are never changed under it.
    bool rebuild_trace(hop_t* first_hop);
    // The same for the trace at `index` of the trace list (the trace list window's line, the
    // trace a corrected position shows again), every hop resolved anew. An index outside the
    // list, or of a trace that has no hop yet, is no_trace; while a trace runs or is written,
    // busy, whatever the index.
    rebuild_status rebuild_trace_at(int index);
    // The same for the plotted trace (the one on the map and in the output rows), whatever
    // line the trace list has selected: the trace a corrected position shows again. No
    // trace is plotted: no_trace.
    rebuild_status rebuild_plotted_trace();
    // Deletes the trace at `index` of the trace list and shows the last one left. Returns
    // false, changing nothing, for an index outside the list or while a trace is written.
    bool delete_trace(int index);
    // Deletes every trace. Returns false, changing nothing, while a trace is written.
    bool clear_traces();

    // The trace list. A new entry has no chain until add_hop gives it one.
    void append_trace_name(std::string_view text);
    // Selects the first line whose text begins with `text`, ignoring case.
    void select_trace_name(std::string_view text);
    // Runs `visitor` over the trace list under the store's lock. Refused (false, the visitor
    // not called) while a trace is written. The entries and their chains may be read only
    // inside the visitor.
    bool visit_entries(const std::function<void(const std::vector<trace_entry>&)>& visitor) const;
    // The names of the traces, in order; a copy, so it may be asked for at any time.
    std::vector<std::string> trace_names() const;

    // The position the next unresolved hop takes (the previous hop's position).
    map_position last_position() const { return last_position_; }

    // How many traces of the list have their chain (the information pane's count). Any
    // thread may read it, and may keep the reference as long as the store lives.
    const shared_int& trace_count() const { return trace_count_; }
    // The plotted trace, or null. It changes under the paint lock, so a drawer holding the
    // lock may read it through to the end of its drawing.
    const trace_t* current_trace() const { return current_.load(); }

private:
    void replace_plotted(std::unique_ptr<trace_t> trace);
    void draw_hop_label(const label_t& label, int fan_step, bool in_window);
    // The resolver's decision for the hop numbered hop_number of the route of `anchors`.
    void settle(hop_t& hop, int hop_number, std::vector<route_anchor>& anchors);
    void rebuild_unchecked(hop_t* first_hop);

    view_state& view_;
    const busy_state& busy_;
    hop_resolver& resolver_;
    store_sinks sinks_;

    // Guards entries_ and writing_. Taken before the paint lock where both are held.
    mutable std::mutex entries_mutex_;
    std::vector<trace_entry> entries_;
    bool writing_ = false;
    std::unique_ptr<trace_t> plotted_;
    std::atomic<trace_t*> current_{nullptr}; // plotted_, for the drawers on other threads
    shared_int trace_count_;

    // Build state of the trace being built.
    hop_t* last_hop_ = nullptr;
    place_t* last_place_ = nullptr;
    label_t* last_label_ = nullptr;
    bool located_ = false;
    map_position last_position_{};      // kept across traces
    int hop_number_ = 0;                // TTL of the last hop or timeout row added
    std::vector<route_anchor> anchors_; // its hops that later hops are checked against
    std::uint32_t last_as_ = 0;         // the last AS known on its route, 0 for none yet
    int fan_counter_ = 0;
};

// The first place along `places` with a label at exactly `at`, walking at most `count`
// labels of each place; or none.
place_t* find_place_at(place_t* places, map_position at);

// Fan steps run 0, 1, ..., 10, 1, 2, ..., 10, 1, ...
inline int next_fan_step(int step) { return step + 1 > 10 ? 1 : step + 1; }

// Releases a chain of rows (or of places) one record at a time, so a very long chain
// cannot exhaust the stack.
void release_chain(std::unique_ptr<hop_t>& chain);
void release_places(std::unique_ptr<place_t>& places);

} // namespace hop
