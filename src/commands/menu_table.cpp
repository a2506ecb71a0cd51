/*
 * Holds the main menu, the Ctrl-letter keys and the function keys as constant tables and answers
 * lookups into them. Small builder functions fill the menu rows, so each row names just what
 * differs for its kind. The tables live as long as the program, so the spans and entry pointers
 * handed out stay valid. Menu and key tables meet only in the command ids: a shortcut text is mere
 * display, and the key itself works through its own table row.
 */
#include "commands/menu_table.h"

#include <array>
#include <cctype>

namespace hop {

namespace {

using k = menu_entry_kind;

constexpr menu_entry popup(const char* label) { return {k::popup, 0, label, "", true, false, false, ""}; }
constexpr menu_entry popup_end() { return {k::popup_end, 0, "", "", true, false, false, ""}; }
constexpr menu_entry separator() { return {k::separator, 0, "", "", true, false, false, ""}; }
constexpr menu_entry item(int id, const char* label, const char* shortcut, bool enabled, const char* help) {
    return {k::item, id, label, shortcut, enabled, false, false, help};
}
// The flag here is the initial check mark, whereas the one in the same place of item() is the
// enabled state; a check item starts enabled.
constexpr menu_entry check(int id, const char* label, const char* shortcut, bool checked, const char* help) {
    return {k::item, id, label, shortcut, true, true, checked, help};
}

namespace id = command_id;

// Each popup needs its own popup_end: Map Features sits inside View, so two ends follow Rivers,
// the first closing the inner popup. Flat Map and Globe start with opposite marks because they are
// the two values of one mode.
constexpr std::array menu{
    popup("&File"),
    item(id::new_traces, "&New", "Ctrl-N", true, "Creates new file"),
    item(id::open, "&Open", "Ctrl-O", true, "Opens old traces"),
    item(id::save_as, "&Save As", "Ctrl-A", true, "Save traces as.."),
    item(id::import_results, "&Import...", "", true, "Import traceroute results of other tools"),
    item(id::export_traces, "&Export...", "", true, "Export the traces or the map to a file"),
    item(id::print, "&Print", "Ctrl-P", false, "Print the map and the hops"),
    separator(),
    item(id::quit, "&Quit", "", true, "Quits Hopscope"),
    popup_end(),

    popup("&Edit"),
    item(id::undo, "&Undo", "Ctrl-Z", false, "Undo last operation"),
    item(id::reset_view, "&Reset View", "Ctrl-R", true, "Reset map view"),
    popup_end(),

    popup("&View"),
    check(id::flat_map, "&Flat Map", "Ctrl-F", true, "View map as flatmap"),
    check(id::globe, "&Globe", "Ctrl-G", false, "View map as globe"),
    check(id::fit_map, "Fit &Map", "", true, "Fit the map to the window"),
    check(id::smooth_drawing, "Smoot&h Drawing", "", true, "Smooth the map's lines and text"),
    check(id::map_legend, "Map &Legend", "", false, "Show what the map's markers mean"),
    separator(),
    item(id::auto_rotation, "&Auto Rotation", "", true, "Automatically rotate the map"),
    item(id::stop_rotation, "&Stop Rotation", "", false, "Stop rotation"),
    separator(),
    popup("&Map Features..."),
    check(id::cities, "&Cities", "", false, "Turn cities on/off"),
    check(id::coastlines, "C&oastlines", "", true, "Turn coastlines on/off"),
    check(id::boundaries, "&Political Boundaries", "", true, "Turn political boundaries on/off"),
    check(id::rivers, "&Rivers", "", true, "Turn rivers on/off"),
    popup_end(),
    popup_end(),

    popup("&Trace"),
    item(id::start_trace, "&Start Trace", "Ctrl-T", true, "Start a trace"),
    item(id::watch_route, "&Watch Route", "", true, "Probe a route round after round"),
    item(id::stop_trace, "S&top Trace", "", false, "Stop current trace"),
    item(id::clear_traces, "&Clear Trace(s)", "", true, "Clear trace(s)"),
    check(id::loc_records, "Use &RFC 1876 Resolution", "", true, ""),
    check(id::fast_trace, "&Fast Trace", "", false, "Probe many hops at once"),
    separator(),
    item(id::home_position, "&Home Position...", "", true, "Set where your traces are sent from"),
    item(id::geoip_database, "&GeoIP Database...", "", true, "Choose the GeoIP database file"),
    popup_end(),

    popup("&Help"),
    item(id::help, "Hopscope &Help", "F1", true, "Help for Hopscope"),
    separator(),
    item(id::about, "&About", "", true, "Information about Hopscope"),
    popup_end(),
};

// Letters stand in upper case because the lookup folds its argument to upper case before
// comparing. S and A both lead to Save As, but a letter listed twice would reach only its first
// row.
constexpr std::array accelerators{
    accelerator_t{'N', id::new_traces},  accelerator_t{'O', id::open},    accelerator_t{'S', id::save_as},
    accelerator_t{'P', id::print},       accelerator_t{'Q', id::quit},    accelerator_t{'Z', id::undo},
    accelerator_t{'R', id::reset_view},  accelerator_t{'G', id::globe},   accelerator_t{'F', id::flat_map},
    accelerator_t{'T', id::start_trace}, accelerator_t{'A', id::save_as},
};

constexpr std::array function_keys{function_key_t{1, id::help}};

} // namespace

std::span<const menu_entry> hop95_menu() { return menu; }

const menu_entry* find_menu_entry(int wanted) {
    // Popups and separators carry id 0, so without the test of the kind a search for 0 would
    // return the first popup.
    for (const menu_entry& entry : menu)
        if (entry.kind == k::item && entry.id == wanted) return &entry;
    return nullptr;
}

std::string menu_item_text(const menu_entry& entry) {
    std::string text = entry.label;
    // Quit has no shortcut text, so its result is plain "&Quit" without a trailing tab, although
    // Ctrl+Q works.
    if (entry.shortcut_text[0] != '\0') text += std::string("\t") + entry.shortcut_text;
    return text;
}

std::span<const accelerator_t> hop95_accelerators() { return accelerators; }

std::span<const function_key_t> hop95_function_keys() { return function_keys; }

int accelerator_command(char letter) {
    // std::toupper is undefined for negative values other than EOF, and a plain char can be
    // negative, hence the cast to unsigned char. For example 't' becomes 'T' and finds Start
    // Trace.
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    for (const accelerator_t& a : accelerators)
        if (a.letter == upper) return a.command;
    return 0;
}

} // namespace hop
