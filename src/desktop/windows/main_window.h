#pragma once
// The main window "Hopscope": the menu "HOP95" with its accelerators, the map window, the
// side panel (205 pixels on the right: the overview map, the button bar, the information
// pane and the trace list), the trace output window under the map and the status bar with
// the menu help. Commands go to main_commands; a trace runs through the trace engine, its
// worker reaching the windows through ui_thread_windows. The window keeps the view history
// behind Undo and the trace file the traces were last opened from or saved to; a
// double-click on an output row opens the location dialog.

#include <QFutureWatcher>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/main_commands.h"
#include "commands/menu_state.h"
#include "commands/view_history.h"
#include "desktop/dialogs/location_override_dialog.h"
#include "desktop/dialogs/startup_dialog.h"
#include "desktop/panel/button_bar.h"
#include "desktop/settings.h"
#include "desktop/windows/desktop_state.h"
#include "desktop/windows/file_transfers.h"
#include "desktop/windows/map_window_host.h"
#include "location/hop_location.h"
#include "location/location_table.h"
#include "map/geometry.h"
#include "map/view_state.h"
#include "platform/name_service.h"
#include "tracing/destination.h"
#include "tracing/hop_resolver.h"
#include "tracing/trace_engine.h"
#include "tracing/trace_sinks.h"
#include "tracing/trace_store.h"
#include "watch/hop_stats.h"
#include "watch/watch_driver.h"

class QAction;
class QFrame;
class QPrinter;
class QLabel;
class QProgressBar;
class QShortcut;

namespace hop {

class auto_rotation;
class route_views;
class map_window;
class side_panel;
class trace_list_window;
class trace_output_window;
class web_browser;
class watch_session;
struct watch_snapshot;
class ui_thread_windows;
enum class trace_file_status;
struct trace_read_progress;

// Which file dialog the main window asks for.
enum class file_dialog_kind {
    open,             // an existing trace file to read
    save_as,          // the file to write the traces to
    import_results,   // an existing file of other tools' traceroute results
    export_file,      // the file File > Export writes
    watch_statistics, // the CSV file a watch's statistics are saved to
};

// Shows a file dialog over `owner` and gives the path chosen, or an empty text when the user
// cancelled. The main window's own shows Qt's dialogs with the filters "Trace Files" (*.trc)
// and "All Files" (*); tests hand in one that answers at once.
using file_chooser = std::function<QString(QWidget* owner, file_dialog_kind kind)>;

// The name filters of the file dialogs: "Trace Files (*.trc)", then "All Files (*)".
QStringList trace_file_filters();

// The file dialog of `kind` as the main window shows it: no folder or title of its own, the
// first filter chosen, and for Save As the default extension and the question before an
// existing file is replaced.
QString ask_trace_file(QWidget* owner, file_dialog_kind kind);

// `path` with ".trc" added when its file name has no extension, as a file dialog adds its
// default extension to a name typed without one.
QString with_trace_extension(const QString& path);

class main_window final : public QMainWindow,
                          private menu_state,
                          private command_target,
                          private trace_shell,
                          private zoom_notices,
                          private panel_actions,
                          private map_window_host {
    Q_OBJECT
public:
    // Builds the window and its children in order (the start-up dialog open meanwhile: the
    // map window with the map data, caches and cities, the side panel, the trace output
    // window, the status bar), sets the check marks from `view` and `settings`, and sizes
    // the window from the settings. `settings_file` is written when the window closes.
    main_window(desktop_state& view, settings_t& settings, QString settings_file, QWidget* parent = nullptr);
    ~main_window() override;

    // How the map data loaded while the window was made: anything but loaded ends the program
    // (its message has been shown), with the exit status program_end_status() gives.
    bool map_loaded() const;
    int program_end_status() const;

    // A command as the menu, an accelerator or the button bar sends it.
    bool run_command(int id);
    // Start Trace after the destination dialog: the trace to `destination` (its first word).
    bool start_trace_to(const std::string& destination);
    // Watch Route after the destination dialog: rounds of probes over the route to
    // `destination`, one a second, until Stop Trace (or Escape); the output window shows
    // each hop's statistics meanwhile. At the end the last round joins the trace list as a
    // trace, and the next Save As offers to write the statistics to a CSV file too.
    // `options` as given (tests watch at a shorter interval).
    bool start_watch_to(const std::string& destination, const watch_options& options = {});
    // The watch under way, or null.
    watch_session* watch() const { return watch_.get(); }

    void show_error(std::string_view text) override;
    void set_status_text(std::string_view text) override;
    // The status bar's text; while a menu item is highlighted, its help text instead.
    QString status_text() const;

    // The menu item `id`, or null.
    QAction* menu_action(int id) const;
    map_window& map() const { return *map_; }
    trace_output_window& output() const { return *output_; }
    hop::side_panel& side_panel() const;
    trace_list_window& trace_list() const;
    trace_store& store() const { return *store_; }
    QWidget& client_area() const;
    const startup_progress& progress() const { return progress_; }
    trace_engine* engine() const { return engine_.get(); }
    // What the location dialog of a double-clicked output row works with: the location
    // table, the second city list, the update cache, and the rebuild of the trace on display
    // (put off while a trace runs). Tests replace its question and its cache path.
    override_context& location_override() { return override_; }
    // The main window's size as the settings keep it: changed by every layout but the first.
    QSize kept_size() const;
    // The trace output window's height, as its divider asks (kept in the settings): held to
    // at least min_output_height and to what leaves the map min_map_height of the client
    // area (the lower bound wins in a client area too low for both).
    void set_output_height(int height);
    static constexpr int min_output_height = 40;
    static constexpr int min_map_height = 40;

    // The browser Help opens its pages in from now on; null (the default) is the desktop's.
    void set_web_browser(web_browser* browser);

    // ---- Trace files ----
    // The file dialogs Open and Save As show from now on (ask_trace_file by default).
    void set_file_chooser(file_chooser chooser);
    // How Print sets up its printer: QPrintDialog by default (false: cancelled); tests print
    // to a PDF file without a dialog.
    void set_print_setup(std::function<bool(QWidget* owner, QPrinter& printer)> setup);
    // What File > Export asks for the size of a picture (ask_picture_size unless a test sets
    // another); none cancels the export.
    using picture_size_chooser = std::function<std::optional<QSize>(QWidget* owner, QSize initial)>;
    void set_picture_size_chooser(picture_size_chooser chooser);
    // The map as the window shows it (its projection, turn, zoomed window, features, the
    // plotted trace and the routes beside it), drawn anew at `size`.
    QImage map_picture_at(QSize size) const;
    // Whether an Import is under way: its file read and located, or its traces added.
    bool importing() const;
    // Reads the trace file at `path` as Open does once its file is chosen, without a dialog
    // or a question: the traces held go, the view and the display switches return to their
    // defaults, the file is read and its first trace shown. A file that cannot be read (or
    // holds something that is no trace file) tells "Can't read file %s" and keeps the
    // traces read before that point. Refused while a trace runs. Returns true when the whole
    // file was read.
    bool open_trace_file(const QString& path);
    // The file is read, and its hops located, on a thread of its own while the window goes on
    // (the busy flag `opening_file` set): the status bar shows how many hops are located, and
    // its Cancel button (or closing the window) gives up on the DNS look-ups still waiting,
    // the hops left taking their positions from the cache files alone.
    // open_trace_file with the busy flag `opening_file` set around it, as the Open command
    // holds it: the file named on the command line.
    bool open_file_from_command_line(const QString& path);
    // Whether the traces held have no unsaved changes.
    bool saved() const { return saved_; }
    // Whether traces are held that changed since they were saved: what Quit, New and Clear
    // Trace(s) ask about, and what the title marks with " *".
    bool unsaved_traces() const;
    // The current trace file (its path, and its name without the folder); empty for none.
    const QString& current_path() const { return current_path_; }
    const QString& current_title() const { return current_title_; }
    // The snapshots behind Undo.
    const view_history& history() const { return view_history_; }

    // The name service and ICMP echo service of the traces started from now on, instead of
    // the system's (the test of a trace without a network). `names` must outlive the window.
    void set_trace_services(name_service& names, prober_opener open_prober);
    // The resolver of the hops from now on, instead of the cache files and the DNS (a test of
    // slow look-ups). Only while no trace runs and no file is read.
    void set_hop_resolver(std::unique_ptr<hop_resolver> resolver);

signals:
    // Command `id` arrived (from the menu, an accelerator or a caller), before it runs.
    void command_sent(int id);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    // The first show puts up the globe when the settings start with it.
    void showEvent(QShowEvent* event) override;
    // The menu help of a greyed item under the mouse, which Qt never highlights.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class client_widget;
    class row_watch;

    void build_menu();
    void build_accelerators();
    void create_children();
    void set_up_tracing();
    // The sources after the caches, from the "Home Position" and "GeoIP Database" settings.
    extra_sources location_sources() const;
    // The settings' sources given to a new resolver, and the trace shown located again; while
    // a trace runs, after it.
    void apply_location_settings();
    // Home Position and GeoIP Database: the settings asked for, then applied.
    void ask_home_position();
    void ask_geoip_database();
    // The menu items Open greys while it runs (or enables again after it).
    void set_open_menu(bool opening);
    // The view reset to the whole world, and the display switches to their defaults.
    void reset_view_and_features();
    // Shows the trace at `index` of the trace list (selecting its line); nothing when it has
    // no chain.
    void show_trace(int index);
    // Makes `path` the current trace file.
    void set_current_file(const QString& path);
    // Writes the traces to the current file; true on success, else its message shown.
    bool write_current_file();
    // The layout for a client area of w by h (menu excluded, status bar included).
    void lay_out(int w, int h);
    void lay_out_now();
    // The end of a trace: a rebuild the location dialog put off while it ran, then, for a
    // trace whose probes could not go out, its message once, with the fix.
    void after_trace();
    // The overview map and the information pane follow the map window.
    void connect_side_panel();
    // The location dialog on a double-clicked output row.
    void set_up_location_override();
    // The store's rebuild of the trace on display (the plotted trace); false when refused
    // because a trace is being written.
    bool show_plotted_trace();
    // Quit's order: stop the rotation and wait for its thread, save the settings, stop a
    // running trace and wait for its worker, then release the map window (its picture and
    // drawing objects), the output window, the panel.
    void shut_down();
    // Whether the window may close: a running trace is stopped first, then traces not saved
    // since they changed are offered for saving ("Save trace(s)?"); Cancel keeps the window.
    bool may_close();
    // "Save trace(s)?" with Yes, No and Cancel; Yes is the default, Escape cancels.
    QMessageBox::StandardButton ask_save_traces();
    // "Hopscope", or "Hopscope - " and the current file's title once Open or Save As made it
    // the title's; " *" added while unsaved_traces().
    void update_title();
    // read_trace_file on a thread of its own while this thread runs the window's events (the
    // worker's row calls among them) and shows the progress in the status bar.
    trace_file_status read_while_responsive(const std::string& path);
    void show_open_progress(bool shown);

    // menu_state: the menu items' actions (the commands, the view history, the settings,
    // the rotation, the busy states and the map window's host all set them through it)
    void enable_item(int id, bool enabled) override;
    void check_item(int id, bool checked) override;
    // command_target, trace_shell, zoom_notices
    void trace_running(bool running) override;
    void redraw_map() override;
    void update_scroll_bars() override;
    void reset_view() override;
    void push_view() override;
    void clear_view_history() override;
    void undo_view() override;
    bool may_discard_traces() override;
    void new_traces() override;
    void open_traces() override;
    void save_traces() override;
    void save_traces_as() override;
    void import_results() override;
    void export_traces() override;
    void print_traces() override;
    void imported(import_read read);
    // Adds the traces of an import read a slice at a time, the window's events in between;
    // false, adding nothing, while a trace is written.
    bool add_import_while_responsive(import_read& read);
    QImage map_picture_copy() const;
    void clear_traces() override;
    void start_trace() override;
    void watch_route() override;
    void watch_finished();
    // Draws the watch's route over the map, or (null) takes it off; redraws only on a change
    // unless `redraw` (after the store drew into the picture).
    void show_watch_map(const watch_snapshot* watch, bool redraw = false);
    // Ends a watch under way at once (its thread joined), before the window closes.
    void end_watch_now();
    // After Save As: the question whether the last watch's statistics go to a CSV file too.
    void offer_watch_statistics();
    void request_stop() override;
    void start_rotation() override;
    void stop_rotation() override;
    void show_help() override;
    void show_about() override;
    void quit() override;
    void refresh_info() override;
    void mark_modified() override;
    void show_zoom_error() override;
    // panel_actions, map_window_host
    void send_command(int id) override;
    menu_state& menu() override { return *this; }
    void show_mouse_position(QPoint client_point) override;

    desktop_state& view_;
    settings_t& settings_;
    QString settings_file_;
    main_commands commands_;
    startup_progress progress_;
    location_table table_;
    override_context override_{table_};
    // The location dialog asked for a rebuild while a trace ran: after_trace makes it.
    bool rebuild_deferred_ = false;
    // The location settings changed while a trace ran: after_trace applies them.
    bool sources_deferred_ = false;

    client_widget* client_ = nullptr;
    map_window* map_ = nullptr;
    hop::side_panel* panel_ = nullptr;
    trace_output_window* output_ = nullptr;
    QLabel* status_label_ = nullptr;
    std::map<int, QAction*> actions_;
    // Escape while a trace runs.
    QShortcut* stop_key_ = nullptr;
    bool first_layout_ = true;
    bool globe_at_start_ = false; // "Globe Mode" 1 in the settings, not shown yet
    bool shut_down_ = false;

    std::unique_ptr<hop_resolver> resolver_;
    // The store's resolver: forwards to resolver_, so that a test may replace it.
    std::unique_ptr<hop_resolver> resolver_switch_;
    // The status bar's hops located and Cancel button while a file is read, made at the first.
    QWidget* open_progress_ = nullptr;
    QProgressBar* open_bar_ = nullptr;
    trace_read_progress* reading_ = nullptr; // the read under way, or null
    bool close_after_open_ = false;          // the window was closed while a file was read
    bool adding_import_ = false;             // an import's traces go into the store
    std::unique_ptr<name_service> names_;
    std::unique_ptr<row_watch> rows_;
    std::unique_ptr<ui_thread_windows> windows_;
    std::unique_ptr<trace_store> store_;
    std::unique_ptr<trace_engine> engine_;
    bool engine_fast_ = false;
    probe_method_choice engine_probing_{}; // the probes the engine was made for
    // Traces started, and the last one whose end was looked at, so each failure tells once.
    int traces_started_ = 0;
    int trace_ended_ = 0;
    destination_history history_;
    family_choice trace_family_ = family_choice::ipv4; // the destination dialog's last choice
    name_service* test_names_ = nullptr;
    prober_opener test_prober_;

    view_history view_history_;
    file_chooser chooser_ = ask_trace_file;
    web_browser* browser_ = nullptr;
    QString current_path_;
    QString current_title_;
    // The file name the title shows: set by a successful Open or Save As, emptied by New.
    QString titled_file_;
    bool saved_ = true;
    std::function<bool(QWidget*, QPrinter&)> print_setup_;
    picture_size_chooser size_chooser_ = ask_picture_size;
    QFutureWatcher<import_read>* import_watch_ = nullptr;
    bool import_pending_ = false; // an import is read or its traces added
    // Compared traces and the other routes of an import on the map; a child of the window.
    route_views* routes_ = nullptr;
    // Made at the first Auto Rotation; stopped before the map window goes.
    std::unique_ptr<auto_rotation> rotation_;
    std::unique_ptr<watch_session> watch_;
    // The statistics of the last watch, until Save As has offered to write them.
    std::vector<hop_stats> watch_statistics_;
};

} // namespace hop
