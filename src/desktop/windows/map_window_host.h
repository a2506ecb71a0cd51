#pragma once
// What the map window's zooming and scrolling ask of the main window around it: the one view
// history behind Undo, the status bar, the menu (the check marks of Flat Map and Globe), and
// the side panel's read-out of the point under the mouse. The messages (the refusal while the
// globe turns, the zoom-limit notices) go to the zoom_notices the window was made with.

#include <QPoint>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "commands/menu_state.h"
#include "commands/view_history.h"
#include "map/view_state.h"

namespace hop {

class map_window_host {
public:
    virtual ~map_window_host() = default;
    // Saves the current view as the newest snapshot of the view history, just before a zoom
    // or a scroll changes it.
    virtual void push_view() = 0;
    // Restores the newest snapshot and drops it (with the check marks the history sets); the
    // window takes back a snapshot it has just pushed this way.
    virtual void undo_view() = 0;
    virtual void set_status_text(std::string_view text) = 0;
    // The main menu (the check marks of command_id::flat_map and ::globe after a globe zoom).
    virtual menu_state& menu() = 0;
    // The mouse moved over the map (client pixels, signed 16-bit; outside the window while
    // a zoom rectangle holds the mouse).
    virtual void show_mouse_position(QPoint client_point) = 0;
};

// The host of a map window on its own (tests, tools): a view history of its own over the
// window's view, and a record of what the window asked for. The menu is this record too, for
// the window and its history alike.
class recording_map_host final : public map_window_host, public menu_state {
public:
    explicit recording_map_host(view_state& view) : view_(view) {}

    void push_view() override { history.push_view(view_, *this); }
    void undo_view() override { history.undo_view(view_, *this); }
    void set_status_text(std::string_view text) override { status_texts.emplace_back(text); }
    menu_state& menu() override { return *this; }
    void check_item(int id, bool checked) override { checked_items[id] = checked; }
    void enable_item(int id, bool enabled) override { enabled_items[id] = enabled; }
    void show_mouse_position(QPoint client_point) override { mouse_positions.push_back(client_point); }

    view_history history;
    std::vector<std::string> status_texts;
    std::map<int, bool> checked_items; // the last check mark given to each item
    std::map<int, bool> enabled_items;
    std::vector<QPoint> mouse_positions;

private:
    view_state& view_;
};

} // namespace hop
