#pragma once
// The main menu's state: the one interface through which every command, the view history,
// zooming, the rotation and the settings grey, enable and check the menu's items, and what
// the menu looks like while the program is busy. A trace, an Open and a rotation each grey a
// list of items and enable them again; the lists are here, as tables of item and state in
// the order the items change, so that no core folder needs to know a command's number and
// each busy state is checked on its own.

#include <array>
#include <span>

#include "commands/command_ids.h"

namespace hop {

// The menu items by their command_id. The main window implements it over its actions; tests
// record the calls.
class menu_state {
public:
    virtual ~menu_state() = default;
    // Greys (false) or enables (true) item `id`; an id with no item is ignored.
    virtual void enable_item(int id, bool enabled) = 0;
    // Sets or clears the check mark of item `id`; an id with no item is ignored.
    virtual void check_item(int id, bool checked) = 0;
};

struct menu_item_state {
    int id = 0;
    bool enabled = false;
    friend bool operator==(const menu_item_state&, const menu_item_state&) = default;
};

// Gives each item of `states` its state, in order.
void apply_menu_states(menu_state& menu, std::span<const menu_item_state> states);

// The items that a trace greys while it runs, in the order they change: Start Trace goes grey
// and Stop Trace comes on, then New, Open, Save, Save As and Print, Undo, Clear Trace(s) and
// Auto Rotation go grey. At its end each takes the other state.
inline constexpr std::array<int, 10> items_greyed_while_tracing = {
    command_id::start_trace,  command_id::stop_trace,   command_id::new_traces, command_id::open,
    command_id::save,         command_id::save_as,      command_id::print,      command_id::undo,
    command_id::clear_traces, command_id::auto_rotation};

// Each item of items_greyed_while_tracing with its state while a trace runs (`tracing`) or
// once it has ended: Stop Trace is the one item enabled only while tracing.
inline std::array<menu_item_state, items_greyed_while_tracing.size()> tracing_menu_states(bool tracing) {
    std::array<menu_item_state, items_greyed_while_tracing.size()> states{};
    for (std::size_t i = 0; i < states.size(); ++i) {
        const int id = items_greyed_while_tracing[i];
        states[i] = {id, id == command_id::stop_trace ? tracing : !tracing};
    }
    return states;
}

// The items Open greys while it reads a file (`opening`), and their states once it is done:
// New to Print, Undo, Reset View, Flat Map, Globe, Auto Rotation, the four display switches,
// Start Trace, Stop Trace and Clear Trace(s) go grey; afterwards all come back but Print,
// which stays grey, and Stop Trace, which has no trace to stop.
std::span<const menu_item_state> opening_menu_states(bool opening);

// The items a rotation greys when it starts (`rotating`), and their states when it stops.
// At the start Start Trace, Clear Trace(s), Undo, Reset View, New to Save As and the four
// display switches go grey, then Print goes grey, Stop Rotation comes on and Auto Rotation
// goes grey. At the stop the same items but Print come back (Print stays grey), Stop Rotation
// goes grey and Auto Rotation comes on.
std::span<const menu_item_state> rotation_menu_states(bool rotating);

} // namespace hop
