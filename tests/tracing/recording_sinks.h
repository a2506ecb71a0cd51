#pragma once
// Test doubles for the windows around the trace store and engine: each records what it was
// asked to do as one short text per call, in order.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/paint_lock.h"
#include "tracing/hop_resolver.h"
#include "tracing/row_text.h"
#include "tracing/trace_sinks.h"
#include "tracing/trace_store.h"

namespace hop::test {

inline std::string pos_text(map_position p) { return std::to_string(p.x) + "," + std::to_string(p.y); }

class recording_sinks final : public output_rows, public trace_list_lines, public map_picture, public trace_shell {
public:
    // Output rows: "row NAME|ADDRESS|LOCATION|TIME|COLOUR", "msg TEXT|COLOUR", "clear".
    std::vector<std::string> rows;
    // Map: "marker X,Y", "route X,Y>X,Y", "label TEXT STEP X,Y COLOUR", "redraw".
    std::vector<std::string> map;
    // Trace list lines and shell calls: "append T", "remove I", "clear", "select I", "unselect",
    // "info N", "status T", "menu ID on|off", "modified".
    std::vector<std::string> lines;
    std::vector<std::string> shell;
    // The kind of every message row, in order.
    std::vector<row_kind> message_kinds;
    // Whether every draw_* call came with the paint lock held, and with which in_window flags.
    bool drew_without_lock = false;
    bool redraw_under_lock = false;
    bool ui_call_under_lock = false;
    int window_draws = 0;
    int bitmap_only_draws = 0;
    // The store whose trace count refresh_info records.
    const trace_store* store = nullptr;

    void add_hop_row(const hop_t& hop) override {
        record(rows, "row " + row_name_text(hop) + "|" + row_address_text(hop) + "|" + row_location_text(hop) + "|" +
                         row_time_text(hop) + "|" + std::to_string(hop.colour));
    }
    void add_message_row(std::string_view text, std::int32_t colour, row_kind kind) override {
        record(rows, "msg " + std::string(text) + "|" + std::to_string(colour));
        std::lock_guard guard(mutex_);
        message_kinds.push_back(kind);
    }
    void clear_rows() override { record(rows, "clear"); }

    void append_line(std::string_view text) override { record(lines, "append " + std::string(text)); }
    void remove_line(int index) override { record(lines, "remove " + std::to_string(index)); }
    void clear_lines() override { record(lines, "clear"); }
    void select_line(int index) override { record(lines, "select " + std::to_string(index)); }
    void clear_selection() override { record(lines, "unselect"); }

    void draw_marker(const view_state&, map_position at, bool in_window) override {
        drawn(in_window);
        record(map, "marker " + pos_text(at));
    }
    void draw_route(const view_state&, map_position from, map_position to, bool in_window) override {
        drawn(in_window);
        record(map, "route " + pos_text(from) + ">" + pos_text(to));
    }
    void draw_label(const view_state&, std::string_view text, int fan_step, map_position at, colour_t colour,
                    bool in_window) override {
        drawn(in_window);
        char hex[16];
        std::snprintf(hex, sizeof hex, "%06X", static_cast<unsigned>(colour));
        record(map, "label " + std::string(text) + " " + std::to_string(fan_step) + " " + pos_text(at) + " " + hex);
    }
    void redraw_map() override {
        // A full redraw takes the paint lock itself; the caller must not hold it.
        if (paint_lock().held_by_this_thread()) redraw_under_lock = true;
        record(map, "redraw");
    }

    void refresh_info() override { record(shell, "info " + std::to_string(store ? store->trace_count().get() : -1)); }
    void set_status_text(std::string_view text) override { record(shell, "status " + std::string(text)); }
    void trace_running(bool running) override { record(shell, running ? "menu tracing" : "menu idle"); }
    void mark_modified() override { record(shell, "modified"); }

    store_sinks sinks() { return store_sinks{*this, *this, *this, *this}; }

    // Every record of `log` that begins with `prefix`.
    std::vector<std::string> only(const std::vector<std::string>& log, const std::string& prefix) {
        std::lock_guard guard(mutex_);
        std::vector<std::string> out;
        for (const auto& entry : log)
            if (entry.rfind(prefix, 0) == 0) out.push_back(entry);
        return out;
    }
    std::vector<std::string> snapshot(const std::vector<std::string>& log) {
        std::lock_guard guard(mutex_);
        return log;
    }

private:
    void record(std::vector<std::string>& log, std::string entry) {
        std::lock_guard guard(mutex_);
        if (&log != &map && paint_lock().held_by_this_thread()) ui_call_under_lock = true;
        log.push_back(std::move(entry));
    }
    void drawn(bool in_window) {
        std::lock_guard guard(mutex_);
        if (!paint_lock().held_by_this_thread()) drew_without_lock = true;
        (in_window ? window_draws : bitmap_only_draws) += 1;
    }
    std::mutex mutex_;
};

// One entry of the trace list as the tests read it.
struct entry_view {
    std::string name;
    hop_t* chain;
};

// The trace list, read through the store's visitor; fails the test when the store refuses
// (a trace is being written).
inline std::vector<entry_view> entries_of(const trace_store& store) {
    std::vector<entry_view> out;
    const bool visited = store.visit_entries([&](const std::vector<trace_entry>& entries) {
        for (const auto& e : entries) out.push_back({e.name, e.chain.get()});
    });
    if (!visited) ADD_FAILURE() << "the store refused to show its entries";
    return out;
}

// Knows positions by hop name: location text "at NAME", by_loc as given.
class table_resolver final : public hop_resolver {
public:
    struct known {
        map_position at;
        std::int32_t by_loc = 0;
    };
    std::map<std::string, known> table;
    std::function<void()> while_resolving; // called at each look-up, when set

    std::optional<hop_position> resolve_hop(const hop_row& hop, bool) override {
        if (while_resolving) while_resolving();
        std::lock_guard guard(mutex_);
        const std::string name = row_name_text(hop);
        asked_.push_back(name);
        auto it = table.find(name);
        if (it == table.end()) return std::nullopt;
        const location_source source = it->second.by_loc != 0 ? location_source::dns_loc : location_source::none;
        return hop_position{it->second.at, 0.0, 0.0, source, "at " + name};
    }

    // The route's decision: each call noted as "NAME#HOP_NUMBER/ANCHORS"; a name of `refused`
    // loses its position, one of `anchor_names` becomes an anchor.
    std::set<std::string> refused, anchor_names;
    std::vector<std::string> settled;
    void settle(hop_location& found, const hop_row& hop, int hop_number, std::vector<route_anchor>& anchors) override {
        settled.push_back(hop.name + "#" + std::to_string(hop_number) + "/" + std::to_string(anchors.size()));
        if (refused.count(hop.name) != 0) found.position.reset();
        if (anchor_names.count(hop.name) != 0) anchors.push_back({hop_number, 0, 0, hop.rtt_us});
    }

    // The names asked for so far, in the order asked.
    std::vector<std::string> asked() {
        std::lock_guard guard(mutex_);
        return asked_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> asked_;
};

} // namespace hop::test
