#pragma once
// The identifiers of the main menu's commands, in one table: the menu and its accelerators
// send them, the button bar sends some, a trace greys and enables some, and the settings set
// the check marks of others. Plain numbers, so every folder that names a command takes it
// from here, whatever it links.

namespace hop::command_id {

inline constexpr int new_traces = 10001;
inline constexpr int open = 10002;
inline constexpr int save = 10003; // no item or key sends it
inline constexpr int save_as = 10004;
inline constexpr int print = 10005; // enabled after a trace; the last of the File commands
inline constexpr int quit = 10006;
inline constexpr int import_results = 10007; // ours: other tools' traceroute results, kept as "Import..."
inline constexpr int export_traces = 10008;  // ours: the traces or the map as a file, kept as "Export..."
inline constexpr int undo = 20001;
inline constexpr int reset_view = 20002;
inline constexpr int cities = 30001;
inline constexpr int coastlines = 30002;
inline constexpr int boundaries = 30003;
inline constexpr int rivers = 30004;
inline constexpr int flat_map = 30005;
inline constexpr int globe = 30006;
inline constexpr int auto_rotation = 30007;
inline constexpr int stop_rotation = 30008;
inline constexpr int fit_map = 30009;        // ours: the flat map fills the window at 1:1, kept as "Fit Map"
inline constexpr int smooth_drawing = 30010; // ours: smoothed lines and text, kept as "Smooth Drawing"
inline constexpr int map_legend = 30011;     // ours: the legend of the map's markers, off by default
inline constexpr int start_trace = 40001;
inline constexpr int clear_traces = 40002;
inline constexpr int stop_trace = 40003;
inline constexpr int loc_records = 40004;
inline constexpr int fast_trace = 40005;     // ours: the fast trace, kept as "Fast Mode"
inline constexpr int home_position = 40006;  // ours: where traces are sent from, kept as "Home Position"
inline constexpr int geoip_database = 40007; // ours: the GeoIP database file, kept as "GeoIP Database"
inline constexpr int watch_route = 40008;    // ours: rounds of probes over a route until stopped
inline constexpr int help = 60001;
inline constexpr int about = 60002;

} // namespace hop::command_id
