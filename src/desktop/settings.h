#pragma once
// The settings kept between runs: the main window's size, the trace output columns' widths,
// the map's projection and feature switches, whether DNS LOC records are used, the fast
// trace and the trace output window's height. One INI file (QSettings), one group, fourteen
// values under the names below, each a 32-bit number. Read once before the main window exists, written once when it closes.

#include <QString>

#include <array>
#include <cstdint>

#include "commands/main_commands.h"
#include "commands/menu_state.h"
#include "map/view_state.h"

class QSettings;

namespace hop {

// The group all values live in.
inline constexpr const char* settings_group = "1.4.3";

// What is kept beside view_state: the window size (outer size, pixels), the column widths.
struct settings_t {
    std::int32_t main_window_width = 0;
    std::int32_t main_window_height = 0;
    std::array<std::int32_t, 4> output_column_widths{};
    std::int32_t fast_mode = 0;                      // "Fast Mode": 1 traces many TTLs at once
    std::int32_t output_height = hop::output_height; // "Output Height": the trace output window's, pixels
};

// The settings file: --config FILE when given, else $HOPSCOPE_CONFIG, else
// $XDG_CONFIG_HOME/hopscope/hopscope.conf (~/.config when XDG_CONFIG_HOME is unset).
QString settings_file_path(const QString& from_command_line);

// Reads every value, each defaulting as it must when missing or not a 32-bit number;
// `full_screen_width` and `full_screen_height` are the window size defaults (the screen's
// available size).
void load_settings(const QString& file, view_state& view, settings_t& settings, std::int32_t full_screen_width,
                   std::int32_t full_screen_height);
// Writes every value, creating the file and its folder when missing. Failures tell no one;
// the result says whether the file was written.
bool save_settings(const QString& file, const view_state& view, const settings_t& settings);
// The stored value of `name` in the open group, or `fallback` when it is missing or is not a
// whole number in the 32-bit range.
std::int32_t read_setting(QSettings& store, const char* name, std::int32_t fallback);

// The value names, in the order save_settings writes them.
inline constexpr const char* globe_mode_setting = "Globe Mode";
inline constexpr const char* display_cities_setting = "Display Cities";
inline constexpr const char* rfc1876_setting = "RFC 1876";
inline constexpr const char* display_coastlines_setting = "Display Coastlines";
inline constexpr const char* display_boundaries_setting = "Display Political Boundaries";
inline constexpr const char* display_rivers_setting = "Display Rivers";
inline constexpr const char* main_window_width_setting = "Main Window Width";
inline constexpr const char* main_window_height_setting = "Main Window Height";
inline constexpr std::array<const char*, 4> output_column_settings = {"Output 0", "Output 1", "Output 2", "Output 3"};
inline constexpr const char* output_height_setting = "Output Height";

// The default width of each output column for a window `main_window_width` wide: the width
// less the side panel's 205 pixels, shared by four, on unsigned 32-bit arithmetic (so a width
// under 205 wraps round to a large width, as the stored value then reads back).
std::int32_t default_output_column_width(std::int32_t main_window_width);

// The menu's check marks as the settings give them: Globe and Flat Map from globe_mode,
// Cities, Coastlines, Political Boundaries and Rivers from the feature switches, LOC records
// from use_loc_records (command_id, commands/command_ids.h).
void apply_menu_checks(menu_state& menu, const view_state& view);

} // namespace hop
