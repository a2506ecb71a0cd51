#pragma once
// What the main menu looks like while the program is busy: the items a running trace greys
// and enables again. The engine only says that a trace starts and ends; the menu's states
// follow from that here, so that no core folder needs to know a command's number.

#include <array>

#include "commands/command_ids.h"

namespace hop {

struct menu_item_state {
    int id = 0;
    bool enabled = false;
    friend bool operator==(const menu_item_state&, const menu_item_state&) = default;
};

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

} // namespace hop
