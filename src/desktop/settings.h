#pragma once
// The settings kept between runs: the main window's size, the trace output columns' widths,
// the map's projection and feature switches, whether DNS LOC records are used, the fast trace,
// the map's fitting and smoothing, the trace output window's height, and how the probes go out.
// One INI file, one group, eighteen values under the names below, each a 32-bit number with a range of its own. Read once before the main window exists, written once when
// it closes.
//
// The file's text is read and written here, without QSettings: the file is read through the
// bounded file reader (a regular file of at most settings_file_max bytes, so a FIFO or a huge
// file cannot hang or exhaust the start), a value outside its range reads as its default, and
// a file that is not a settings file of ours is never written over.

#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/file_bytes.h"
#include "commands/main_commands.h"
#include "commands/menu_state.h"
#include "map/view_state.h"
#include "platform/probe_method.h"

namespace hop {

// The group all values live in.
inline constexpr const char* settings_group = "1.4.3";

// The most a settings file may hold; ours holds a few hundred bytes.
inline constexpr std::uint64_t settings_file_max = mebibyte;

// The room the main window has: its default size (the primary screen's room for windows) and
// the most it may be (all screens together). A stored window size outside 1 to the total
// reads as the default.
struct screen_room {
    std::int32_t default_width = 0;
    std::int32_t default_height = 0;
    std::int32_t total_width = 0;
    std::int32_t total_height = 0;
};

// What is kept beside view_state: the window size (outer size, pixels), the column widths.
struct settings_t {
    std::int32_t main_window_width = 0;
    std::int32_t main_window_height = 0;
    std::array<std::int32_t, 4> output_column_widths{};
    std::int32_t fast_mode = 0;      // "Fast Mode": 1 traces many TTLs at once
    std::int32_t fit_map = 1;        // "Fit Map": 1 fits the flat map to the map window at 1:1
    std::int32_t smooth_drawing = 1; // "Smooth Drawing": 1 smooths the map's lines and text
    // "Output Height": the trace output window's height in pixels, as its divider left it.
    std::int32_t output_height = hop::output_height;
    // "Probe Method": 0 ICMP echo requests, 1 UDP, 2 TCP (probe_method's values).
    std::int32_t probe_method = 0;
    // "Probe Port": the UDP or TCP probes' port, 0 for the method's own default.
    std::int32_t probe_port = 0;
    // The room load_settings was given: what is written back stays within it too (settings
    // never loaded bound the window size below only).
    screen_room room;
};

// The settings file: --config FILE when given, else $HOPSCOPE_CONFIG, else
// $XDG_CONFIG_HOME/hopscope/hopscope.conf (~/.config when XDG_CONFIG_HOME is unset).
QString settings_file_path(const QString& from_command_line);

// What was found where the settings file is, when it is read and when it is written.
enum class settings_status {
    ok,          // read, or written
    absent,      // no file: every value takes its default; saving makes it
    no_path,     // no file name at all (no home folder): nothing is read or saved
    not_ours,    // a file that is not a settings file of ours: read as none, never written
    not_regular, // a folder, FIFO, socket or device
    too_large,   // more than settings_file_max bytes
    unreadable,  // could not be read
    cannot_write,
};

// The message that tells the user of `status` when the file was read (`saving` false) or
// written; empty for the statuses that need no word (ok, absent, no_path).
std::string settings_message(settings_status status, const QString& file, bool saving);
// Writes settings_message, if any, to standard error.
void report_settings(settings_status status, const QString& file, bool saving);

// Reads every value, each taking its default when it is missing, not a whole 32-bit number or
// outside its range. A file that is missing, or cannot be used, gives every default.
settings_status load_settings(const QString& file, view_state& view, settings_t& settings, const screen_room& room);
// The same with the default size as the whole room.
settings_status load_settings(const QString& file, view_state& view, settings_t& settings,
                              std::int32_t full_screen_width, std::int32_t full_screen_height);
// Writes every value (a value outside its range as its default) to a temporary file beside
// `file` that then replaces it, creating the folder when missing. Only a file that is absent
// or reads as a settings file of ours is written; any other is kept as it is.
settings_status save_settings(const QString& file, const view_state& view, const settings_t& settings);

// The text of a settings file as read: whether it is one of ours (every line a blank, a
// comment, a [group] or a name=value, and our group among them unless the file holds none
// of these at all) and the values of our group, by name, as their text.
// What a save must carry over: the lines that are not our values (other groups with their
// lines, names of our group this program does not know, comments), as they stand.
struct settings_text {
    bool ours = false;
    bool has_group = false;
    std::map<std::string, std::string, std::less<>> values;
    std::string before_groups;  // lines before the first [group]
    std::string other_in_group; // our group's lines that are not one of our values
    std::string other_groups;   // every other group, header and lines
};
settings_text parse_settings_text(std::string_view text);
// A value's text as a 32-bit number: optional sign, decimal digits only, within range.
std::optional<std::int32_t> parse_setting_number(std::string_view text);
// Every value from `text` into `view` and `settings`, each within its range or its default.
// A text without our group is new settings, whose defaults may differ ("Fast Mode").
void apply_settings_text(const settings_text& text, const screen_room& room, view_state& view, settings_t& settings);
// The file's text for the values held now, each outside its range written as its default,
// with the lines of `previous` that are not our values kept (a newer program's values, other
// groups, comments).
std::string format_settings_text(const view_state& view, const settings_t& settings,
                                 const settings_text& previous = {});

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
// "Fast Mode" is tracing's fast_mode_setting; new settings turn it on.
inline constexpr std::int32_t new_settings_fast_mode = 1;
inline constexpr const char* fit_map_setting = "Fit Map";
inline constexpr const char* smooth_drawing_setting = "Smooth Drawing";
inline constexpr const char* output_height_setting = "Output Height";
inline constexpr const char* probe_method_setting = "Probe Method";
inline constexpr const char* probe_port_setting = "Probe Port";

// The probes the settings ask for (a value out of range as ICMP or the default port).
probe_method_choice probing_of(const settings_t& settings);

// The default width of each output column for a window `main_window_width` wide: the width
// less the side panel's 205 pixels, shared by four; 0 for a window narrower than the panel.
std::int32_t default_output_column_width(std::int32_t main_window_width);

// The menu's check marks as the settings give them: Globe and Flat Map from globe_mode,
// Cities, Coastlines, Political Boundaries and Rivers from the feature switches, LOC records
// from use_loc_records (command_id, commands/command_ids.h).
void apply_menu_checks(menu_state& menu, const view_state& view);

} // namespace hop
