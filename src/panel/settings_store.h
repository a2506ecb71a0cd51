#pragma once
// The settings kept between runs: the main window's size, the trace output columns' widths,
// the map's projection and feature switches, whether DNS LOC records are used, and the fast
// trace. One INI file (QSettings), one group, twelve values under the names below, each a
// 32-bit number. Read once before the main window exists, written once when it closes.

#include <QString>

#include <array>
#include <cstdint>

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
    std::int32_t fast_mode = 0; // "Fast Mode": 1 traces many TTLs at once
};

// The settings file: --config FILE when given, else $HOPSCOPE_CONFIG, else
// $XDG_CONFIG_HOME/hopscope/hopscope.conf (~/.config when XDG_CONFIG_HOME is unset).
QString settings_file_path(const QString& from_command_line);

// Reads every value, each defaulting as it must when missing or not a 32-bit number;
// `full_screen_width` and `full_screen_height` are the window size defaults (the screen's
// available size).
void load_settings(const QString& file, view_state& view, settings_t& settings, std::int32_t full_screen_width,
                   std::int32_t full_screen_height);
// Writes every value, creating the file and its folder when missing; failures are silent.
void save_settings(const QString& file, const view_state& view, const settings_t& settings);
// The stored value of `name` in the open group, or `fallback` when it is missing or is not a
// whole number in the 32-bit range.
std::int32_t read_setting(QSettings& store, const char* name, std::int32_t fallback);

// The menu's check marks, as the settings (and later commands) set them.
class menu_checks {
public:
    virtual ~menu_checks() = default;
    virtual void check_menu_item(int id, bool checked) = 0;
};
// 30005/30006 from globe_mode, 30001 to 30004 from the feature switches, 40004 from
// use_loc_records.
void apply_menu_checks(menu_checks& menu, const view_state& view);

} // namespace hop
