/*
 * Keeps the trace list, with each entry owning its chain of rows, beside one plotted trace that
 * owns places and labels but only points at the first row of its chain. A new hop is located,
 * settled against the hops before it, shown as a row, then appended to the chain and filed into
 * the route, with the new piece drawn at once. A rebuild walks a finished chain again, builds a
 * fresh route aside and swaps it in. The list is guarded by entries_mutex_ and the plotted trace
 * by the paint lock, taken in that order. A null last_place_ and last_label_ mean that the next
 * hop starts a new trace, so whatever replaces the plotted trace also resets them.
 */
#include "tracing/trace_store.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "base/paint_lock.h"
#include "tracing/row_text.h"

namespace hop {

namespace {

map_position position_of(const label_t& label) { return {label.x, label.y}; }

// The mark is set only for a hop with location details: unplaced when it has no position of its
// own and so borrows `at`, guess when its confidence is low. Other labels keep the default mark.
std::unique_ptr<label_t> make_label(const hop_t& hop, map_position at) {
    auto label = std::make_unique<label_t>();
    label->text = row_name_text(hop);
    label->x = at.x;
    label->y = at.y;
    label->by_loc = hop.by_loc() ? 1 : 0;
    if (hop.location) {
        if (!hop.position)
            label->mark = hop_mark::unplaced;
        else if (hop.location->confidence == location_confidence::low)
            label->mark = hop_mark::guess;
    }
    return label;
}

// Marks the label of a hop whose AS differs from `last_as`, the last AS known before it on the
// route, and keeps the hop's AS there when it is known.
void mark_as_change(label_t& label, const hop_t& hop, std::uint32_t& last_as) {
    const std::uint32_t as = hop.location ? hop.location->as_number : 0;
    // An unknown AS (0) leaves last_as alone, so a gap is bridged: for 100, 0, 100, 200 only the
    // last hop is marked. The first known AS is no change, as last_as is still 0 then.
    if (as == 0) return;
    label.as_change = last_as != 0 && as != last_as;
    last_as = as;
}

// Copies only the hop_row part, so the new row starts without a successor and the caller links it
// into a chain.
std::unique_ptr<hop_t> copy_row(const hop_t& hop) {
    auto row = std::make_unique<hop_t>();
    static_cast<hop_row&>(*row) = hop;
    return row;
}

bool is_unresolved(const hop_t& hop) { return !hop.position; }

// Starts the route of `trace` with a place holding `label`.
void start_route(trace_t& trace, place_t*& last_place, label_t*& last_label, std::unique_ptr<label_t> label) {
    trace.places = std::make_unique<place_t>();
    trace.places->count = 1;
    trace.places->fan_start = 0;
    // The raw pointer is taken before the move, which leaves `label` null.
    last_label = label.get();
    trace.places->labels = std::move(label);
    last_place = trace.places.get();
}

// Files a later hop's label at `at` into the route: beside the previous hop when it stands
// where the previous hop stood, otherwise at a new place. A new place that comes back to a
// position of an earlier place fans its labels on from where that place's fan ends.
// Returns whether a new place was started.
bool file_label(trace_t& trace, place_t*& last_place, label_t*& last_label, std::unique_ptr<label_t> label,
                map_position at, map_position previous) {
    if (at == previous) {
        label_t* added = label.get();
        last_label->next = std::move(label);
        last_label = added;
        ++last_place->count;
        return false;
    }
    auto place = std::make_unique<place_t>();
    // The first place at this position keeps the running count for all returns to it. If it counts
    // 2, the new place gets fan_start 2 and both counts become 3; a further return starts at 3. A
    // place's count can therefore exceed the labels it owns.
    if (place_t* match = find_place_at(trace.places.get(), at)) {
        place->fan_start = match->count;
        ++match->count;
        place->count = match->count;
    } else {
        place->fan_start = 0;
        place->count = 1;
    }
    last_label = label.get();
    place->labels = std::move(label);
    place_t* added = place.get();
    last_place->next = std::move(place);
    last_place = added;
    return true;
}

void move_labels(place_t& place, map_position at) {
    for (label_t* label = place.labels.get(); label != nullptr; label = label->next.get()) {
        label->x = at.x;
        label->y = at.y;
    }
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    // This check must come first, since std::equal reads as many characters of `text` as the
    // prefix has. An empty prefix matches any text.
    if (prefix.size() > text.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
        // std::tolower is undefined for negative values, which a plain char above 127 may be,
        // hence the casts.
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

// The move detaches the rest of the list before the old head is destroyed, so each label dies with
// no successor and no destructor recurses down the list.
void release_labels(std::unique_ptr<label_t>& labels) {
    while (labels) labels = std::move(labels->next);
}

} // namespace

place_t* find_place_at(place_t* places, map_position at) {
    for (place_t* place = places; place != nullptr; place = place->next.get()) {
        const label_t* label = place->labels.get();
        // The null check is needed beside the count, because a place that returns to an earlier
        // position counts more labels than it holds.
        for (std::int32_t walked = 0; walked < place->count && label != nullptr; ++walked, label = label->next.get()) {
            if (position_of(*label) == at) return place;
        }
    }
    return nullptr;
}

void release_chain(std::unique_ptr<hop_t>& chain) {
    while (chain) chain = std::move(chain->next);
}

void release_places(std::unique_ptr<place_t>& places) {
    while (places) {
        // The labels go first, while their place still exists; destroying the place with them
        // attached would recurse through the label list.
        release_labels(places->labels);
        places = std::move(places->next);
    }
}

// The store keeps references only, so the view, the busy state, the resolver and the sinks must
// outlive it.
trace_store::trace_store(view_state& view, const busy_state& busy, hop_resolver& resolver, store_sinks sinks)
    : view_(view), busy_(busy), resolver_(resolver), sinks_(sinks) {}

trace_store::~trace_store() {
    // The plotted trace goes before the chains, since it points into one of them.
    replace_plotted(nullptr);
    for (auto& entry : entries_) release_chain(entry.chain);
}

// add_located_hop calls this with the paint lock already held, so that lock must allow its owner
// to take it again. The trace's rows are not released here, as they belong to the list entry.
void trace_store::replace_plotted(std::unique_ptr<trace_t> trace) {
    std::unique_ptr<trace_t> old;
    {
        // The map window and the rotation thread draw the plotted trace (current_trace) under
        // the paint lock.
        std::lock_guard guard(paint_lock());
        // The old trace is only detached under the lock; its places are released further down,
        // after this guard has ended.
        old = std::move(plotted_);
        plotted_ = std::move(trace);
        current_ = plotted_.get();
    }
    // The build state's place and label belonged to the plotted trace.
    last_place_ = nullptr;
    last_label_ = nullptr;
    if (old) release_places(old->places);
}

std::optional<map_position> trace_store::locate_hop(hop_t& hop) {
    hop_location found = resolver_.locate(hop, view_.options.use_loc_records.get() != 0);
    hop.position = std::move(found.position);
    hop.location = std::move(found.detail);
    if (!hop.position) return std::nullopt;
    return hop.position->at;
}

// Packs the hop's position and details into the form the resolver takes and puts its verdict back.
// The resolver may change or remove the position, so callers must look at hop.position again
// afterwards.
void trace_store::settle(hop_t& hop, int hop_number, std::vector<route_anchor>& anchors) {
    hop_location found{std::move(hop.position), std::move(hop.location)};
    resolver_.settle(found, hop, hop_number, anchors);
    hop.position = std::move(found.position);
    hop.location = std::move(found.detail);
}

void trace_store::draw_hop_label(const label_t& label, int fan_step, bool in_window) {
    sinks_.map.draw_label(view_, label.text, fan_step, position_of(label), label_colour_of(label), in_window);
    sinks_.map.draw_hop_marks(view_, label, in_window);
}

void trace_store::begin_trace_build() {
    // Dropping the plotted trace also clears last_place_ and last_label_, which makes the next hop
    // start a new one. With last_hop_ null, messages that arrive before that hop are shown but not
    // stored.
    replace_plotted(nullptr);
    last_hop_ = nullptr;
    located_ = false;
    hop_number_ = 0;
    anchors_.clear();
}

void trace_store::begin_writing() {
    // Taking the mutex makes this wait for a rebuild, deletion or visitor already under way.
    std::lock_guard lock(entries_mutex_);
    writing_ = true;
}

void trace_store::end_writing() {
    std::lock_guard lock(entries_mutex_);
    writing_ = false;
}

bool trace_store::writing() const {
    std::lock_guard lock(entries_mutex_);
    return writing_;
}

void trace_store::add_hop(hop_t hop, bool draw_in_window) {
    const std::optional<map_position> at = locate_hop(hop);
    add_located_hop(std::move(hop), at, draw_in_window);
}

void trace_store::add_located_hop(hop_t hop, std::optional<map_position> located_at, bool draw_in_window) {
    // The route's decision is made here, in TTL order: the round trip of each hop is checked
    // against the hops placed before it.
    if (last_place_ == nullptr && last_label_ == nullptr) anchors_.clear();
    // Remembered because settling may take the position away. In that case the caller's located_at
    // is void too and the hop falls back to the previous hop's position; a position that survives
    // replaces located_at.
    const bool had_position = hop.position.has_value();
    settle(hop, ++hop_number_, anchors_);
    if (hop.position)
        located_at = hop.position->at;
    else if (had_position)
        located_at.reset();
    const map_position at = located_at.value_or(last_position_);
    // Called before either lock is taken, because the sink may wait for the UI thread, which may
    // itself want the paint lock.
    sinks_.rows.add_hop_row(hop);

    auto label = make_label(hop, at);
    // Reset before the label is marked, or the first hop would be compared with the last AS of the
    // previous trace.
    if (last_place_ == nullptr && last_label_ == nullptr) last_as_ = 0;
    mark_as_change(*label, hop, last_as_);
    auto kept = copy_row(hop);
    bool refresh_info = false;
    bool appended_unnamed = false;
    {
        std::lock_guard entries_guard(entries_mutex_);
        std::lock_guard guard(paint_lock());
        if (last_place_ == nullptr && last_label_ == nullptr) {
            ++trace_count_;
            refresh_info = true;

            auto trace = std::make_unique<trace_t>();
            // The trace and last_hop_ take plain pointers here, before the row moves into its
            // entry below.
            trace->hops = kept.get();
            last_hop_ = kept.get();
            place_t* place = nullptr;
            label_t* first_label = nullptr;
            start_route(*trace, place, first_label, std::move(label));

            // The entry the engine or the file reader has just appended (the last one, at
            // trace_count - 1 while every entry has its chain) takes the chain. If none was
            // appended, an unnamed entry keeps it, so the chain always has an owner.
            if (entries_.empty() || entries_.back().chain) {
                entries_.emplace_back();
                appended_unnamed = true;
            }
            entries_.back().chain = std::move(kept);

            // This clears last_place_ and last_label_, so the new route's pointers wait in locals
            // and are stored only afterwards.
            replace_plotted(std::move(trace));
            last_place_ = place;
            last_label_ = first_label;

            // An unresolved first hop draws nothing; its label is held in the first place until
            // some hop has a position.
            if (!is_unresolved(hop)) {
                located_ = true;
                sinks_.map.draw_marker(view_, at, draw_in_window);
            }
            fan_counter_ = 0;
        } else {
            if (!located_ && !is_unresolved(hop)) {
                // The first hop with a known position: the hops held back so far join it.
                located_ = true;
                // Held hops all took the previous position, so they share the first place. With
                // two held, both move to `at` and are drawn at fan steps 0 and 1, and the new
                // hop's label follows at step 2.
                move_labels(*plotted_->places, at);
                int step = 0;
                for (const label_t* held = plotted_->places->labels.get(); held != nullptr; held = held->next.get()) {
                    sinks_.map.draw_marker(view_, at, draw_in_window);
                    draw_hop_label(*held, step, draw_in_window);
                    step = next_fan_step(step);
                }
                // With the previous position set to `at`, file_label puts this hop in the same
                // place as the held ones and no route segment is drawn.
                last_position_ = at;
                fan_counter_ = step;
            }

            hop_t* added = kept.get();
            last_hop_->next = std::move(kept);
            last_hop_ = added;

            const map_position previous = last_position_;
            // file_label stands first in the condition so that the label is filed even while
            // nothing is located yet.
            if (file_label(*plotted_, last_place_, last_label_, std::move(label), at, previous) && located_) {
                sinks_.map.draw_route(view_, previous, at, draw_in_window);
                // The previous marker is drawn again because the new segment ends on it.
                sinks_.map.draw_marker(view_, previous, draw_in_window);
                sinks_.map.draw_marker(view_, at, draw_in_window);
            }
        }

        if (located_) {
            draw_hop_label(*last_label_, fan_counter_, draw_in_window);
            fan_counter_ = next_fan_step(fan_counter_);
        }
        last_position_ = at;
    }
    // Windows are told only once the paint lock is free.
    if (appended_unnamed) sinks_.lines.append_line("");
    if (refresh_info) sinks_.shell.refresh_info();
}

void trace_store::add_message(std::string_view text, std::int32_t colour, row_kind kind) {
    // A timeout uses up a hop number: after hops 1 and 2 and a timeout, the next hop is number 4.
    if (kind == row_kind::timeout) ++hop_number_;
    if (kind == row_kind::done) {
        hop_number_ = 0;
        anchors_.clear();
    }
    if (last_hop_ != nullptr) {
        auto row = std::make_unique<hop_t>();
        static_cast<hop_row&>(*row) = message_row(text, colour, kind);
        hop_t* added = row.get();
        last_hop_->next = std::move(row);
        last_hop_ = added;
    }
    sinks_.rows.add_message_row(text, colour, kind);
}

// The plotted trace itself stays, so its rows can still be found and rebuilt. Its places are
// detached under the paint lock and released after it.
void trace_store::finish_trace() {
    if (!plotted_ || located_) return;
    std::unique_ptr<place_t> dropped;
    {
        std::lock_guard guard(paint_lock());
        dropped = std::move(plotted_->places);
    }
    last_place_ = nullptr;
    last_label_ = nullptr;
    release_places(dropped);
}

bool trace_store::rebuild_trace(hop_t* first_hop) {
    // Held to the end, as in delete_trace: a trace started meanwhile waits for the rebuild.
    std::lock_guard lock(entries_mutex_);
    if (busy_.tracing != 0 || writing_) return false;
    rebuild_unchecked(first_hop);
    return true;
}

rebuild_status trace_store::rebuild_trace_at(int index) {
    // One lock from the look-up to the rebuild: the chain cannot change in between.
    std::lock_guard lock(entries_mutex_);
    if (busy_.tracing != 0 || writing_) return rebuild_status::busy;
    if (index < 0 || static_cast<std::size_t>(index) >= entries_.size()) return rebuild_status::no_trace;
    hop_t* chain = entries_[static_cast<std::size_t>(index)].chain.get();
    if (chain == nullptr) return rebuild_status::no_trace;
    rebuild_unchecked(chain);
    return rebuild_status::rebuilt;
}

rebuild_status trace_store::rebuild_plotted_trace() {
    std::lock_guard lock(entries_mutex_);
    if (busy_.tracing != 0 || writing_) return rebuild_status::busy;
    if (!plotted_) return rebuild_status::no_trace;
    // The plotted trace's first hop is the head of its entry's chain.
    for (const trace_entry& entry : entries_) {
        // Compared by address: a trace is recognised by its first row, not by its name.
        if (entry.chain.get() != plotted_->hops) continue;
        rebuild_unchecked(entry.chain.get());
        return rebuild_status::rebuilt;
    }
    return rebuild_status::no_trace;
}

// The caller must hold entries_mutex_ and have checked that no trace is being written. The sinks
// are called with that mutex held, and it is not recursive, so they must not call back into a
// store method that takes it. A null first_hop leaves nothing plotted, the rows cleared and the
// map redrawn.
void trace_store::rebuild_unchecked(hop_t* first_hop) {
    auto trace = std::make_unique<trace_t>();
    bool located = false;
    place_t* last_place = nullptr;
    label_t* last_label = nullptr;
    map_position previous{};
    int hop_number = 0;
    std::vector<route_anchor> anchors;
    std::uint32_t last_as = 0;

    for (hop_t* row = first_hop; row != nullptr; row = row->next.get()) {
        // Counted before message rows are skipped, so hop, timeout, hop gives the hops numbers 1
        // and 3, as when the trace was added live.
        if (row->kind == row_kind::timeout) ++hop_number;
        if (row->is_message()) continue;
        locate_hop(*row);
        settle(*row, ++hop_number, anchors);
        const map_position at = row->position ? row->position->at : previous;
        auto label = make_label(*row, at);
        mark_as_change(*label, *row, last_as);
        if (trace->hops == nullptr) {
            trace->hops = row;
            start_route(*trace, last_place, last_label, std::move(label));
            located = !is_unresolved(*row);
        } else {
            if (!located && !is_unresolved(*row)) {
                located = true;
                move_labels(*trace->places, at);
                // Makes the hop count as standing at the previous position, so it joins the held
                // labels in the first place.
                previous = at;
            }
            file_label(*trace, last_place, last_label, std::move(label), at, previous);
        }
        previous = at;
    }
    // As in finish_trace, a trace with no located hop keeps its rows but has no route.
    if (!located) release_places(trace->places);
    replace_plotted(trace->hops != nullptr ? std::move(trace) : nullptr);

    sinks_.map.redraw_map();
    sinks_.rows.clear_rows();
    if (plotted_) sinks_.rows.list_hop_rows(plotted_->hops);
}

bool trace_store::delete_trace(int index) {
    // Held to the end: the worker of a trace started meanwhile waits for it.
    std::lock_guard lock(entries_mutex_);
    if (writing_) return false;
    if (index < 0 || static_cast<std::size_t>(index) >= entries_.size()) return false;
    auto& entry = entries_[static_cast<std::size_t>(index)];
    // Entries without a chain were never counted.
    if (entry.chain) --trace_count_;
    // Whichever trace is deleted, the plotted one is dropped before the chain is released, since
    // it may point into that chain, and so may last_hop_.
    replace_plotted(nullptr);
    last_hop_ = nullptr;
    release_chain(entry.chain);
    entries_.erase(entries_.begin() + index);
    sinks_.lines.remove_line(index);

    if (entries_.empty()) {
        sinks_.map.redraw_map();
        sinks_.rows.clear_rows();
    } else {
        // The last entry may still lack a chain; the rebuild then gets null and just empties the
        // display.
        rebuild_unchecked(entries_.back().chain.get());
    }
    sinks_.shell.mark_modified();
    return true;
}

bool trace_store::clear_traces() {
    std::lock_guard lock(entries_mutex_);
    if (writing_) return false;
    sinks_.rows.clear_rows();
    // The plotted trace and last_hop_ point into the chains, so they are let go before the chains
    // are released.
    replace_plotted(nullptr);
    last_hop_ = nullptr;
    for (auto& entry : entries_) release_chain(entry.chain);
    entries_.clear();
    sinks_.lines.clear_lines();
    trace_count_ = 0;
    return true;
}

void trace_store::append_trace_name(std::string_view text) {
    {
        std::lock_guard lock(entries_mutex_);
        entries_.push_back(trace_entry{std::string(text), nullptr});
    }
    // Called after the mutex is free, as the window call may wait for another thread.
    sinks_.lines.append_line(text);
}

// The search stops at the first match, so an empty text selects the first line; without a match
// the selection stays as it is.
void trace_store::select_trace_name(std::string_view text) {
    int found = -1;
    {
        std::lock_guard lock(entries_mutex_);
        for (std::size_t i = 0; i < entries_.size() && found < 0; ++i)
            if (starts_with_ignoring_case(entries_[i].name, text)) found = static_cast<int>(i);
    }
    if (found >= 0) sinks_.lines.select_line(found);
}

bool trace_store::visit_entries(const std::function<void(const std::vector<trace_entry>&)>& visitor) const {
    std::lock_guard lock(entries_mutex_);
    if (writing_) return false;
    // The visitor runs with the mutex held and must not call store methods that take it, such as
    // trace_names or writing.
    visitor(entries_);
    return true;
}

// Unlike visit_entries this does not refuse during writing, since the names are copied under the
// mutex and no chain is touched.
std::vector<std::string> trace_store::trace_names() const {
    std::lock_guard lock(entries_mutex_);
    std::vector<std::string> names;
    names.reserve(entries_.size());
    for (const auto& entry : entries_) names.push_back(entry.name);
    return names;
}

} // namespace hop
