#include "commands/menu_state.h"

namespace hop {

namespace {

namespace id = command_id;

// While Open reads a file the commands that change the traces, the files, the view or the
// display go grey. Afterwards Print stays grey, and Stop Trace has no trace to stop.
constexpr menu_item_state opening_states[] = {
    {id::new_traces, false},   {id::open, false},          {id::save, false},        {id::save_as, false},
    {id::print, false},        {id::undo, false},          {id::reset_view, false},  {id::flat_map, false},
    {id::globe, false},        {id::auto_rotation, false}, {id::cities, false},      {id::coastlines, false},
    {id::boundaries, false},   {id::rivers, false},        {id::start_trace, false}, {id::stop_trace, false},
    {id::clear_traces, false},
};

constexpr menu_item_state opened_states[] = {
    {id::new_traces, true},   {id::open, true},          {id::save, true},        {id::save_as, true},
    {id::print, false},       {id::undo, true},          {id::reset_view, true},  {id::flat_map, true},
    {id::globe, true},        {id::auto_rotation, true}, {id::cities, true},      {id::coastlines, true},
    {id::boundaries, true},   {id::rivers, true},        {id::start_trace, true}, {id::stop_trace, false},
    {id::clear_traces, true},
};

// What must not run while the map turns: a trace, the trace files, Undo and Reset View, the
// display switches. Print (the last file item) is greyed with them and stays greyed after.
constexpr menu_item_state rotating_states[] = {
    {id::start_trace, false}, {id::clear_traces, false}, {id::undo, false},          {id::reset_view, false},
    {id::new_traces, false},  {id::open, false},         {id::save, false},          {id::save_as, false},
    {id::cities, false},      {id::coastlines, false},   {id::boundaries, false},    {id::rivers, false},
    {id::print, false},       {id::stop_rotation, true}, {id::auto_rotation, false},
};

constexpr menu_item_state rotation_stopped_states[] = {
    {id::start_trace, true},    {id::clear_traces, true},  {id::undo, true},       {id::reset_view, true},
    {id::new_traces, true},     {id::open, true},          {id::save, true},       {id::save_as, true},
    {id::cities, true},         {id::coastlines, true},    {id::boundaries, true}, {id::rivers, true},
    {id::stop_rotation, false}, {id::auto_rotation, true},
};

} // namespace

void apply_menu_states(menu_state& menu, std::span<const menu_item_state> states) {
    for (const menu_item_state& item : states) menu.enable_item(item.id, item.enabled);
}

std::span<const menu_item_state> opening_menu_states(bool opening) {
    if (opening) return opening_states;
    return opened_states;
}

std::span<const menu_item_state> rotation_menu_states(bool rotating) {
    if (rotating) return rotating_states;
    return rotation_stopped_states;
}

} // namespace hop
