#pragma once
// The routes the map shows beside the plotted trace, and what goes with them in the lists:
// two traces of the trace list compared (the later one shown, its rows that differ marked,
// the earlier one's route drawn in a second colour, the summary line in the status bar), and
// the other traces of a list that came from an import drawn faint under the plotted one,
// those the trace list's filter hides left out.

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/trace_filter.h"
#include "render/trace_render.h"
#include "tracing/trace_store.h"

namespace hop {

class map_window;
class trace_list_window;
class trace_output_window;

// Entry `after` of the list compared with entry `before`.
struct entry_comparison {
    std::string summary;
    std::vector<int> changed_rows;           // the rows of `after`'s chain whose probe differs
    std::vector<map_position> before_places; // the route of `before`
};
// None when either index is outside the list or its entry has no hops.
std::optional<entry_comparison> compare_entries(const std::vector<trace_entry>& entries, int before, int after);

// The routes of the entries `kept` keeps, in order, each in `pen`; a route of fewer than two
// places is left out.
std::vector<extra_route> entry_routes(const std::vector<trace_entry>& entries, const std::vector<bool>& kept,
                                      const pen_t& pen);

class route_views final : public QObject {
    Q_OBJECT
public:
    using status_setter = std::function<void(std::string_view)>;
    // Everything given must outlive the object. Connects itself to the trace list's compare
    // and filter signals.
    route_views(trace_store& store, trace_list_window& list, trace_output_window& rows, map_window& map,
                status_setter status, QObject* parent = nullptr);

    // Shows entry `after` with its differences from entry `before` (before < after).
    void compare(int before, int after);
    // Traces were imported: the list's other routes are drawn faint from now on, until the
    // list is empty.
    void traces_imported();
    // The output rows were cleared (another trace is listed): the comparison ends, and the
    // faint routes follow the list (after the store's call has returned).
    void rows_cleared();
    // Draws the faint routes of the traces the filter keeps, and hides the other lines.
    void set_filter_text(const QString& text);
    // How the filter's country terms name the country of a located hop.
    void set_country_lookup(country_lookup lookup) { country_of_ = std::move(lookup); }

    bool others_shown() const { return others_shown_; }

private:
    // Draws the faint routes anew when the traces they stand for changed; true when it redrew.
    bool refresh_others();

    trace_store& store_;
    trace_list_window& list_;
    trace_output_window& rows_;
    map_window& map_;
    status_setter status_;
    std::vector<filter_term> filter_;
    country_lookup country_of_;
    std::vector<bool> kept_; // the last filter's answer for each entry
    bool others_shown_ = false;
    bool refresh_queued_ = false;
    bool filtering_ = false;                 // the list's lines are filtered
    bool compared_shown_ = false;            // the compared layer is set
    bool redraw_due_ = false;                // the layer was cleared after the store's redraw
    std::vector<const hop_t*> drawn_chains_; // the chains of the faint routes drawn now
};

} // namespace hop
