#include "desktop/windows/route_views.h"

#include <QTimer>

#include <algorithm>
#include <set>

#include "desktop/trace_views/trace_list_window.h"
#include "desktop/trace_views/trace_output_window.h"
#include "desktop/windows/map_window.h"
#include "export/export_rows.h"
#include "export/trace_compare.h"
#include "render/drawing_objects.h"
#include "render/map_picture.h"

namespace hop {

namespace {

// The export view of entry `index`, among `traces` (the entries with a chain, in order).
const export_trace* export_of(const std::vector<trace_entry>& entries, const std::vector<export_trace>& traces,
                              int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= entries.size()) return nullptr;
    if (!entries[static_cast<std::size_t>(index)].chain) return nullptr;
    const auto before = std::count_if(entries.begin(), entries.begin() + index,
                                      [](const trace_entry& e) { return e.chain != nullptr; });
    return &traces[static_cast<std::size_t>(before)];
}

} // namespace

std::optional<entry_comparison> compare_entries(const std::vector<trace_entry>& entries, int before, int after) {
    const std::vector<export_trace> traces = export_traces(entries);
    const export_trace* a = export_of(entries, traces, before);
    const export_trace* b = export_of(entries, traces, after);
    if (a == nullptr || b == nullptr) return std::nullopt;
    const trace_comparison comparison = compare_traces(*a, *b);
    entry_comparison out;
    out.summary = comparison.summary;
    const std::set<int> changed(comparison.changed_ttls.begin(), comparison.changed_ttls.end());
    // The rows are listed as the chain holds them, message rows included; a probe's TTL counts
    // the hops and timeouts before it, as the comparison counts them.
    int index = 0, ttl = 0;
    for (const hop_t* row = entries[static_cast<std::size_t>(after)].chain.get(); row != nullptr;
         row = row->next.get(), ++index) {
        if (row->kind != row_kind::hop && row->kind != row_kind::timeout) continue;
        if (changed.contains(++ttl)) out.changed_rows.push_back(index);
    }
    out.before_places = route_places(entries[static_cast<std::size_t>(before)].chain.get());
    return out;
}

std::vector<extra_route> entry_routes(const std::vector<trace_entry>& entries, const std::vector<bool>& kept,
                                      const pen_t& pen) {
    std::vector<extra_route> routes;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i < kept.size() && !kept[i]) continue;
        std::vector<map_position> places = route_places(entries[i].chain.get());
        if (places.size() < 2) continue;
        routes.push_back({std::move(places), pen, false});
    }
    return routes;
}

route_views::route_views(trace_store& store, trace_list_window& list, trace_output_window& rows, map_window& map,
                         status_setter status, QObject* parent)
    : QObject(parent), store_(store), list_(list), rows_(rows), map_(map), status_(std::move(status)) {
    connect(&list_, &trace_list_window::compare_requested, this, &route_views::compare);
    connect(&list_, &trace_list_window::filter_text_changed, this, &route_views::set_filter_text);
    // An emptied list (New, Clear, the start of Open) ends the faint routes at once: the traces
    // that come next are not an import's.
    connect(&list_, &trace_list_window::emptied, this, [this] {
        if (!others_shown_) return;
        others_shown_ = false;
        map_.renderer().set_routes(render_map_picture::route_layer::others, {});
        drawn_chains_.clear();
    });
}

void route_views::compare(int before, int after) {
    if (store_.rebuild_trace_at(after) != rebuild_status::rebuilt) return;
    list_.select_line(after);
    std::optional<entry_comparison> comparison;
    store_.visit_entries(
        [&](const std::vector<trace_entry>& entries) { comparison = compare_entries(entries, before, after); });
    if (!comparison) return;
    rows_.mark_rows(comparison->changed_rows);
    map_.renderer().set_routes(render_map_picture::route_layer::compared,
                               {{comparison->before_places, {pen_style::solid, compared_route_colour}, true}});
    map_.redraw_map();
    compared_shown_ = true;
    redraw_due_ = false;
    status_(comparison->summary);
}

void route_views::traces_imported() {
    others_shown_ = true;
    refresh_others();
}

void route_views::rows_cleared() {
    // Called by the store with its list locked, after its redraw: the comparison's layer goes
    // at once, and the map is drawn without it (and the faint routes follow the list) once
    // the store's call is over.
    map_.renderer().set_routes(render_map_picture::route_layer::compared, {});
    if (compared_shown_) {
        compared_shown_ = false;
        redraw_due_ = true;
    }
    if ((!others_shown_ && filter_.empty() && !redraw_due_) || refresh_queued_) return;
    refresh_queued_ = true;
    QTimer::singleShot(0, this, [this] {
        refresh_queued_ = false;
        if (!refresh_others() && redraw_due_) map_.redraw_map();
        redraw_due_ = false;
    });
}

void route_views::set_filter_text(const QString& text) {
    filter_ = parse_trace_filter(text.toStdString());
    refresh_others();
}

bool route_views::refresh_others() {
    std::vector<const hop_t*> chains;
    std::vector<extra_route> routes;
    const bool read = store_.visit_entries([&](const std::vector<trace_entry>& entries) {
        kept_ = filter_entries(filter_, entries, country_of_);
        if (entries.empty()) others_shown_ = false;
        if (!others_shown_) return;
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (kept_[i]) chains.push_back(entries[i].chain.get());
        routes = entry_routes(entries, kept_, {pen_style::solid, faint_route_colour});
    });
    if (!read) return false; // a trace is being written; its end lists rows again
    // No filter, and none before: every line is shown already.
    if (!filter_.empty() || filtering_) {
        filtering_ = !filter_.empty();
        const std::vector<bool> kept = kept_;
        list_.set_line_filter([kept](int index, const std::string&) {
            return static_cast<std::size_t>(index) >= kept.size() || kept[static_cast<std::size_t>(index)];
        });
    }
    if (chains == drawn_chains_) return false;
    drawn_chains_ = std::move(chains);
    map_.renderer().set_routes(render_map_picture::route_layer::others, std::move(routes));
    map_.redraw_map();
    redraw_due_ = false;
    return true;
}

} // namespace hop
