#include "desktop/windows/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "base/paint_lock.h"
#include "commands/menu_state.h"
#include "commands/rotation.h"
#include "desktop/dialogs/about_box.h"
#include "desktop/dialogs/browser.h"
#include "desktop/dialogs/destination_dialog.h"
#include "desktop/dialogs/home_position_dialog.h"
#include "desktop/dialogs/picture_dialog.h"
#include "desktop/dialogs/rotation_dialog.h"
#include "desktop/dialogs/zoom_error_dialog.h"
#include "desktop/panel/info_pane.h"
#include "desktop/panel/overview_map.h"
#include "desktop/panel/side_panel.h"
#include "desktop/trace_views/trace_list_window.h"
#include "desktop/trace_views/trace_output_window.h"
#include "desktop/windows/map_window.h"
#include "desktop/windows/route_views.h"
#include "desktop/windows/ui_thread_windows.h"
#include "desktop/windows/watch_session.h"
#include "export/trace_export.h"
#include "location/cache_places.h"
#include "map/city_search.h"
#include "map/geometry.h"
#include "placement/home_position.h"
#include "platform/linux/system_name_service.h"
#include "platform/qt/picture_file.h"
#include "render/map_picture.h"
#include "render/map_render.h"
#include "setup/trace_setup.h"
#include "tracing/trace_file.h"
#include "watch/watch_output.h"

namespace hop {

namespace id = command_id;

namespace {

QString qt_text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A path as the file functions take it: the system's own encoding of file names.
std::string file_name_bytes(const QString& path) { return path.toLocal8Bit().toStdString(); }

} // namespace

QString with_trace_extension(const QString& path) {
    if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty()) return path;
    // A name ending in a dot has an empty extension of its own and takes none.
    if (path.endsWith(QLatin1Char('.'))) return path;
    return path + QLatin1Char('.') + QLatin1String(trace_file_extension);
}

QStringList trace_file_filters() {
    // "*" and not "*.*": a file whose name has no dot is a file too.
    return {QStringLiteral("Trace Files (*.trc)"), QStringLiteral("All Files (*)")};
}

QString ask_trace_file(QWidget* owner, file_dialog_kind kind) {
    QFileDialog dialog(owner);
    const QStringList filters = kind == file_dialog_kind::import_results ? import_file_filters()
                                : kind == file_dialog_kind::export_file  ? export_file_filters()
                                : kind == file_dialog_kind::watch_statistics
                                    ? QStringList{QStringLiteral("CSV Files (*.csv)"), QStringLiteral("All Files (*)")}
                                    : trace_file_filters();
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.front());
    if (kind == file_dialog_kind::export_file) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // The extension of the filter chosen, for a name typed without one.
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
            const qsizetype star = filter.indexOf(QLatin1String("*."));
            dialog.setDefaultSuffix(filter.mid(star + 2).section(QLatin1Char(' '), 0, 0).remove(QLatin1Char(')')));
        });
        dialog.setDefaultSuffix(QStringLiteral("csv"));
    } else if (kind == file_dialog_kind::watch_statistics) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(QStringLiteral("csv"));
    } else if (kind == file_dialog_kind::save_as) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(QLatin1String(trace_file_extension));
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front();
}

// The main window's client area under the menu: its size, with the status bar's height
// added, is what the children are laid out in.
class main_window::client_widget final : public QWidget {
public:
    client_widget(main_window& owner) : QWidget(&owner), owner_(owner) {}

protected:
    void resizeEvent(QResizeEvent*) override { owner_.lay_out_now(); }

private:
    main_window& owner_;
};

// The output rows, remembering the last red message row: the reason a trace could not run.
// The output window is made after the side panel, which needs the store: until set_rows
// gives it the window, the rows go nowhere.
class main_window::row_watch final : public output_rows {
public:
    void set_rows(output_rows* rows) { rows_ = rows; }
    void add_hop_row(const hop_t& hop) override {
        if (rows_ != nullptr) rows_->add_hop_row(hop);
    }
    void add_message_row(std::string_view text, std::int32_t colour, row_kind kind) override {
        if (colour == colour_red && kind == row_kind::message) last_error = std::string(text);
        if (rows_ != nullptr) rows_->add_message_row(text, colour, kind);
    }
    void clear_rows() override {
        last_error.clear();
        if (rows_ != nullptr) rows_->clear_rows();
        if (cleared) cleared();
    }
    void list_hop_rows(const hop_t* first) override {
        if (rows_ != nullptr) rows_->list_hop_rows(first);
    }

    std::string last_error;        // UI thread only, as every call here
    std::function<void()> cleared; // after the rows were cleared

private:
    output_rows* rows_ = nullptr;
};

main_window::main_window(desktop_state& view, settings_t& settings, QString settings_file, QWidget* parent)
    : QMainWindow(parent), view_(view), settings_(settings), settings_file_(std::move(settings_file)),
      commands_(view, view.busy, settings.fast_mode, *this, *this),
      progress_([this](std::string_view text) { show_error(text); }) {
    setWindowTitle(QStringLiteral("Hopscope"));
    setWindowIcon(program_icon());
    build_menu();
    create_children();
    build_accelerators();
    apply_menu_checks(*this, view_);
    globe_at_start_ = view_.view.snapshot().globe_mode == 1;
    check_item(id::fast_trace, settings_.fast_mode != 0);
    check_item(id::fit_map, settings_.fit_map != 0);
    check_item(id::smooth_drawing, settings_.smooth_drawing != 0);
    map_->set_fit_map(settings_.fit_map != 0);
    map_->set_smooth_drawing(settings_.smooth_drawing != 0);
    move(0, 0);
    resize(std::max(settings_.main_window_width, 1), std::max(settings_.main_window_height, 1));
}

main_window::~main_window() { shut_down(); }

void main_window::build_menu() {
    std::vector<QMenu*> open_popups;
    for (const menu_entry& entry : hop95_menu()) {
        switch (entry.kind) {
        case menu_entry_kind::popup: {
            const QString label = QString::fromUtf8(entry.label);
            QMenu* popup = open_popups.empty() ? menuBar()->addMenu(label) : open_popups.back()->addMenu(label);
            // The menu help of a closed menu gives the status bar its own text back.
            connect(popup, &QMenu::aboutToHide, this, [this] { statusBar()->clearMessage(); });
            popup->installEventFilter(this);
            open_popups.push_back(popup);
            break;
        }
        case menu_entry_kind::popup_end: open_popups.pop_back(); break;
        case menu_entry_kind::separator: open_popups.back()->addSeparator(); break;
        case menu_entry_kind::item: {
            QAction* action = open_popups.back()->addAction(QString::fromStdString(menu_item_text(entry)));
            action->setEnabled(entry.enabled);
            action->setCheckable(entry.checkable);
            action->setChecked(entry.checked);
            action->setStatusTip(QString::fromUtf8(entry.help));
            const int command = entry.id;
            connect(action, &QAction::triggered, this, [this, action, command](bool checked) {
                // Qt has just flipped a check item's mark; the command alone decides it.
                if (action->isCheckable()) action->setChecked(!checked);
                run_command(command);
            });
            actions_[command] = action;
            break;
        }
        }
    }
}

void main_window::build_accelerators() {
    const auto add_key = [this](QKeyCombination chord, int command) {
        auto* shortcut = new QShortcut(QKeySequence(chord), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, command] {
            // A greyed item's key sends nothing.
            const QAction* action = menu_action(command);
            if (action != nullptr && action->isEnabled()) run_command(command);
        });
    };
    for (const accelerator_t& key : hop95_accelerators()) {
        const auto letter = static_cast<Qt::Key>(Qt::Key_A + (key.letter - 'A'));
        // The table's keys are control characters, which Ctrl+Shift and the letter type too.
        add_key(Qt::CTRL | letter, key.command);
        add_key(Qt::CTRL | Qt::SHIFT | letter, key.command);
    }
    for (const function_key_t& key : hop95_function_keys())
        add_key(QKeyCombination(static_cast<Qt::Key>(Qt::Key_F1 + (key.number - 1))), key.command);
    // Escape stops a running trace; at other times it is left to the widget with the focus.
    stop_key_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    stop_key_->setContext(Qt::WindowShortcut);
    stop_key_->setEnabled(false);
    connect(stop_key_, &QShortcut::activated, this, [this] {
        if (view_.busy.tracing != 0) run_command(id::stop_trace);
    });
}

void main_window::create_children() {
    client_ = new client_widget(*this);
    setCentralWidget(client_);
    progress_.progress_open(this);
    map_ = new map_window(view_, table_, progress_, *this, client_);
    map_->set_host(*this);
    progress_.progress_stage("Allocating Resources...");
    // The store comes before the side panel, whose trace list shows and deletes its traces.
    set_up_tracing();
    panel_ = new hop::side_panel(view_.maps, view_, view_.busy, *store_, *this, progress_, client_);
    connect_side_panel();
    trace_list_window& list = *panel_->trace_list();
    list.set_error_reporter([this](std::string_view text) { show_error(text); });
    windows_->set_lines(&list);
    progress_.progress_step(4);
    output_ = new trace_output_window(settings_.output_column_widths, client_);
    output_->set_error_reporter([this](std::string_view text) { show_error(text); });
    connect(output_, &trace_output_window::height_requested, this, [this](int height) { set_output_height(height); });
    // Tab goes from the trace list to the rows of the trace shown.
    setTabOrder(list.list(), output_->view());
    rows_->set_rows(output_);
    routes_ = new route_views(
        *store_, list, *output_, *map_, [this](std::string_view text) { set_status_text(text); }, this);
    // The filter's countries: the country of the nearest city of the location dialog's list,
    // within 200 km, each position asked once.
    routes_->set_country_lookup([this, known = std::make_shared<std::map<std::pair<double, double>, std::string>>()](
                                    double latitude, double longitude) {
        const auto [at, added] = known->try_emplace({latitude, longitude});
        if (added) {
            const city_place* place = place_near(view_.maps.city_lists[1], latitude, longitude, 200.0);
            if (place != nullptr) at->second = place->country;
        }
        return at->second;
    });
    rows_->cleared = [this] {
        routes_->rows_cleared();
        show_watch_map(nullptr);
    };
    set_up_location_override();
    progress_.progress_step(4);
    status_label_ = new QLabel(QStringLiteral("Ready"), statusBar());
    statusBar()->addWidget(status_label_, 1);
    statusBar()->setSizeGripEnabled(true);
    progress_.progress_close();
}

void main_window::connect_side_panel() {
    overview_map* overview = panel_->overview();
    info_pane* info = panel_->info();
    // The map window's signals come from whichever thread redrew, with the paint lock held:
    // both views take calls from any thread without waiting, so they are called right there.
    connect(
        map_, &map_window::overview_marks_changed, overview,
        [this, overview] { overview->set_marks(map_->overview_rects(), map_->overview_cursor()); },
        Qt::DirectConnection);
    connect(
        map_, &map_window::map_redrawn, info,
        [info](QPoint mouse) {
            info->show_view_info();
            info->show_mouse_position(mouse);
        },
        Qt::DirectConnection);
    // A new overview size rescales the marks: the map window takes it and redraws.
    connect(overview, &overview_map::picture_resized, this, [this](QSize size) {
        if (map_ == nullptr) return;
        map_->set_overview_size(size);
        map_->redraw_map();
    });
}

void main_window::set_up_location_override() {
    override_.cities = view_.maps.city_lists[1];
    // The user's own update cache, which the map window read at its creation.
    override_.update_cache_path = user_update_cache_path();
    override_.show_plotted_trace = [this] { return show_plotted_trace(); };
    override_.defer_show_plotted_trace = [this] {
        rebuild_deferred_ = true;
        QTimer::singleShot(0, this, [this] { after_trace(); });
    };
    override_.show_error = [this](std::string_view text) { show_error(text); };
    connect(output_, &trace_output_window::row_picked, this,
            [this](int index) { run_location_override(this, *output_, index, override_); });
}

bool main_window::show_plotted_trace() {
    if (store_ == nullptr) return true;
    return store_->rebuild_plotted_trace() != rebuild_status::busy;
}

namespace {

// The store's resolver, forwarding to the one the window holds now.
class resolver_switch final : public hop_resolver {
public:
    explicit resolver_switch(std::unique_ptr<hop_resolver>& target) : target_(target) {}
    std::optional<hop_position> resolve_hop(const hop_row& hop, bool use_loc_records) override {
        return target_->resolve_hop(hop, use_loc_records);
    }
    hop_location locate(const hop_row& hop, bool use_loc_records) override {
        return target_->locate(hop, use_loc_records);
    }
    void settle(hop_location& found, const hop_row& hop, int hop_number, std::vector<route_anchor>& anchors) override {
        target_->settle(found, hop, hop_number, anchors);
    }

private:
    std::unique_ptr<hop_resolver>& target_;
};

} // namespace

void main_window::set_hop_resolver(std::unique_ptr<hop_resolver> resolver) { resolver_ = std::move(resolver); }

extra_sources main_window::location_sources() const {
    std::optional<geo_point> home;
    if (!settings_.home_position.empty()) {
        const home_reading reading = read_home_position(settings_.home_position);
        if (reading.home)
            home = reading.home;
        else
            std::fprintf(stderr, "hopscope: %s; no home position is used\n", reading.error.c_str());
    }
    const log_line log = [](const std::string& line) { std::fprintf(stderr, "hopscope: %s\n", line.c_str()); };
    return installed_sources(settings_.geoip_database, home, log, log);
}

void main_window::apply_location_settings() {
    if (view_.busy.tracing != 0) {
        // The worker asks the resolver now; a new one is made once the trace has ended.
        sources_deferred_ = true;
        return;
    }
    sources_deferred_ = false;
    resolver_ = make_hop_resolver(table_, location_sources());
    show_plotted_trace();
}

void main_window::ask_home_position() {
    const std::optional<std::string> chosen = hop::ask_home_position(this, settings_.home_position, view_.maps);
    if (!chosen || *chosen == settings_.home_position) return;
    settings_.home_position = *chosen;
    apply_location_settings();
}

void main_window::ask_geoip_database() {
    const QString current = QString::fromStdString(settings_.geoip_database);
    const QString chosen = QFileDialog::getOpenFileName(this, QStringLiteral("GeoIP Database"), current,
                                                        QStringLiteral("MaxMind DB files (*.mmdb);;All files (*)"));
    if (chosen.isEmpty() || chosen == current) return;
    settings_.geoip_database = chosen.toStdString();
    apply_location_settings();
}

void main_window::set_up_tracing() {
    resolver_ = make_hop_resolver(table_, location_sources());
    resolver_switch_ = std::make_unique<resolver_switch>(resolver_);
    names_ = make_system_name_service();
    rows_ = std::make_unique<row_watch>();
    windows_ = std::make_unique<ui_thread_windows>(*this, *rows_, static_cast<trace_shell&>(*this));
    store_ = std::make_unique<trace_store>(view_, view_.busy, *resolver_switch_,
                                           store_sinks{*windows_, *windows_, map_->picture(), *windows_});
    map_->set_trace_store(store_.get());
}

bool main_window::map_loaded() const { return map_ == nullptr || map_->map_status() == map_load_status::loaded; }

int main_window::program_end_status() const {
    // A file of the wrong grid size ends the program as a deliberate stop; no map at all is
    // a failure.
    if (map_ == nullptr) return 0;
    switch (map_->map_status()) {
    case map_load_status::loaded:
    case map_load_status::wrong_data: return 0;
    case map_load_status::no_low_level: return 1;
    }
    return 1;
}

bool main_window::run_command(int command) {
    emit command_sent(command);
    // The map window's own switches, kept in the settings: each takes effect at once (fitting
    // as a resize does, the whole world at 1:1 again).
    if (command == id::fit_map || command == id::smooth_drawing) {
        std::int32_t& value = command == id::fit_map ? settings_.fit_map : settings_.smooth_drawing;
        value = value != 0 ? 0 : 1;
        check_item(command, value != 0);
        if (command == id::fit_map)
            map_->set_fit_map(value != 0);
        else
            map_->set_smooth_drawing(value != 0);
        return true;
    }
    if (command == id::map_legend) {
        map_->set_show_legend(!map_->show_legend());
        check_item(command, map_->show_legend());
        return true;
    }
    if (command == id::home_position) {
        ask_home_position();
        return true;
    }
    if (command == id::geoip_database) {
        ask_geoip_database();
        return true;
    }
    return commands_.run(command);
}

bool main_window::start_trace_to(const std::string& destination) {
    if (store_ == nullptr) return false;
    const bool fast = settings_.fast_mode != 0;
    const probe_method_choice probing = probing_of(settings_);
    if (engine_ == nullptr || engine_fast_ != fast || engine_probing_.method != probing.method ||
        engine_probing_.port != probing.port) {
        // No trace runs (Start Trace is refused meanwhile), so the old engine has no worker.
        engine_.reset();
        const store_sinks sinks{*windows_, *windows_, map_->picture(), *windows_};
        engine_options options{default_probe_timeout_ms, fast};
        options.probing = probing;
        engine_probing_ = probing;
        if (test_names_ != nullptr)
            engine_ = std::make_unique<trace_engine>(view_.busy, *store_, sinks, *test_names_, test_prober_, options);
        else
            engine_ = make_trace_engine(view_.busy, *store_, sinks, *names_, options);
        engine_fast_ = fast;
    }
    engine_->set_family(trace_family_);
    if (!engine_->start_trace(destination)) return false;
    ++traces_started_;
    return true;
}

void main_window::start_trace() {
    const std::optional<std::string> destination =
        ask_destination(map_, history_, trace_family_, &settings_.probe_method);
    if (destination) start_trace_to(*destination);
}

void main_window::request_stop() {
    if (watch_ != nullptr) watch_->request_stop();
    if (engine_ != nullptr) engine_->request_stop();
}

void main_window::watch_route() {
    const std::optional<std::string> destination = ask_destination(map_, history_, trace_family_);
    if (destination) start_watch_to(*destination);
}

bool main_window::start_watch_to(const std::string& destination, const watch_options& options) {
    if (store_ == nullptr || watch_ != nullptr || view_.busy.tracing != 0 || destination.empty()) return false;
    // The trace list and the menu as while a trace runs: nothing else may write the store.
    view_.busy.tracing = 1;
    trace_running(true);
    watch_statistics_.clear();
    watch_ = std::make_unique<watch_session>(test_names_ != nullptr ? test_prober_ : system_prober_opener(),
                                             test_names_ != nullptr ? *test_names_ : *names_, destination, options);
    watch_->set_family(trace_family_);
    // The hops are placed on the watch's thread, as the store places a trace's; the settings
    // that change the resolver wait while the watch runs.
    watch_->set_locator([resolver = resolver_switch_.get(), &loc = view_.options.use_loc_records](
                            const ip_address& address, const std::optional<std::string>& name,
                            std::int64_t rtt_us) -> std::optional<map_position> {
        hop_row row;
        row.address = address;
        if (name) row.name = *name;
        row.rtt_us = rtt_us;
        hop_location found = resolver->locate(row, loc.get() != 0);
        std::vector<route_anchor> anchors;
        resolver->settle(found, row, 1, anchors);
        if (!found.position) return std::nullopt;
        return found.position->at;
    });
    connect(watch_.get(), &watch_session::updated, this, [this] {
        if (watch_ == nullptr) return;
        if (output_ != nullptr) output_->show_watch_statistics(watch_->latest().hops);
        show_watch_map(&watch_->latest());
    });
    connect(watch_.get(), &watch_session::finished, this, [this] { watch_finished(); });
    output_->show_watch_statistics({});
    set_status_text("Watching " + destination);
    watch_->start();
    return true;
}

void main_window::watch_finished() {
    if (watch_ == nullptr) return;
    // This runs in the session's finished signal: it goes once the signal has returned.
    watch_session* ended = watch_.release();
    ended->deleteLater();
    view_.busy.tracing = 0;
    trace_running(false);
    set_status_text(ready_status_text);
    const watch_snapshot& last = ended->latest();
    if (last.rounds > 0) {
        add_watch_trace(*store_, last, ended->destination());
        mark_modified();
        // The store drew the trace's markers over the watch's: drawn again on top, it stays
        // until the next trace, Open or Clear, as the figures do.
        show_watch_map(&last, true);
        // The statistics stay in view until the next trace or Clear.
        output_->show_watch_statistics(last.hops);
        watch_statistics_ = last.hops;
    } else {
        output_->end_watch_view();
        show_watch_map(nullptr);
    }
    if (!ended->error().empty()) show_error(ended->error());
}

void main_window::show_watch_map(const watch_snapshot* watch, bool redraw) {
    if (map_ == nullptr) return;
    std::optional<watch_overlay> overlay;
    if (watch != nullptr) overlay = watch_map_overlay(*watch);
    if (map_->renderer().set_watch_overlay(std::move(overlay)) || redraw) map_->redraw_map();
}

void main_window::end_watch_now() {
    if (watch_ == nullptr) return;
    watch_.reset();
    view_.busy.tracing = 0;
}

void main_window::offer_watch_statistics() {
    if (watch_statistics_.empty()) return;
    const std::vector<hop_stats> statistics = std::move(watch_statistics_);
    watch_statistics_.clear();
    QMessageBox question(QMessageBox::Question, QStringLiteral("Hopscope"),
                         QStringLiteral("Save the statistics of the watch to a CSV file too?"),
                         QMessageBox::Yes | QMessageBox::No, this);
    question.setDefaultButton(QMessageBox::No);
    if (question.exec() != QMessageBox::Yes) return;
    QString path = chooser_(this, file_dialog_kind::watch_statistics);
    if (path.isEmpty()) return;
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".csv");
    const trace_file_status status = replace_file_text(file_name_bytes(path), statistics_csv(statistics));
    if (status != trace_file_status::ok)
        show_error(trace_file_message(status, file_name_bytes(QFileInfo(path).fileName())));
}

void main_window::after_trace() {
    const bool unseen_end = engine_ != nullptr && trace_ended_ != traces_started_;
    if (!unseen_end && !rebuild_deferred_ && !sources_deferred_) return;
    if (view_.busy.tracing != 0) {
        // The worker is still restoring the menu; it clears `tracing` last.
        QTimer::singleShot(5, this, [this] { after_trace(); });
        return;
    }
    if (sources_deferred_) {
        rebuild_deferred_ = false;
        apply_location_settings();
    }
    if (rebuild_deferred_) {
        // The trace has ended and its chain is complete: the rebuild the location dialog
        // asked for while it ran is taken now.
        rebuild_deferred_ = false;
        show_plotted_trace();
    }
    if (!unseen_end) return;
    trace_ended_ = traces_started_;
    const trace_outcome outcome = engine_->last_outcome();
    if ((outcome == trace_outcome::send_failed || outcome == trace_outcome::no_icmp) && !rows_->last_error.empty())
        show_error(rows_->last_error);
}

void main_window::show_error(std::string_view text) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Hopscope"), qt_text(text), QMessageBox::Ok, this);
    box.exec();
}

void main_window::set_status_text(std::string_view text) { status_label_->setText(qt_text(text)); }

QString main_window::status_text() const {
    const QString help = statusBar()->currentMessage();
    return help.isEmpty() ? status_label_->text() : help;
}

QAction* main_window::menu_action(int command) const {
    const auto found = actions_.find(command);
    return found == actions_.end() ? nullptr : found->second;
}

hop::side_panel& main_window::side_panel() const { return *panel_; }
trace_list_window& main_window::trace_list() const { return *panel_->trace_list(); }

void main_window::set_trace_services(name_service& names, prober_opener open_prober) {
    // The next Start Trace makes its engine with these.
    test_names_ = &names;
    test_prober_ = std::move(open_prober);
    engine_.reset();
}
QWidget& main_window::client_area() const { return *client_; }

QSize main_window::kept_size() const { return {settings_.main_window_width, settings_.main_window_height}; }

void main_window::lay_out_now() {
    if (shut_down_) return;
    lay_out(client_->width(), client_->height() + statusBar()->height());
}

void main_window::lay_out(int w, int h) {
    // A minimised window keeps its children and its kept size; restoring lays it out again.
    if (h == 0 || isMinimized()) return;
    const main_layout_t l = main_layout(w, h, statusBar()->height(), settings_.output_height);
    map_->setGeometry(l.map.x, l.map.y, l.map.width, l.map.height);
    panel_->setGeometry(l.panel.x, l.panel.y, l.panel.width, l.panel.height);
    output_->setGeometry(l.output.x, l.output.y, l.output.width, l.output.height);
    // The status bar is QMainWindow's: it already lies along the bottom, s high, w wide.
    if (first_layout_) {
        // The size the window was made with stays the kept size.
        first_layout_ = false;
        return;
    }
    settings_.main_window_width = width();
    settings_.main_window_height = height();
}

void main_window::set_output_height(int height) {
    // The divider, the header and a row stay; so does a strip of the map.
    const int room = client_->height() - min_map_height;
    const int kept = std::max(min_output_height, std::min(height, room));
    if (kept == settings_.output_height) return;
    settings_.output_height = kept;
    lay_out_now();
}

void main_window::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && !isMinimized() && client_ != nullptr) lay_out_now();
}

void main_window::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!globe_at_start_ || map_ == nullptr) return;
    globe_at_start_ = false;
    // The map window has its first size by now, which reset the view for the flat map. The
    // globe then comes as the Globe command brings it (the view reset, the whole world
    // visible, the scroll bars set for it), without a step for Undo.
    view_.view.update([](view_t& v) { v.globe_mode = 0; });
    show_globe(view_.view, *this, *this);
    redraw_map();
    update_scroll_bars();
}

bool main_window::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseMove) {
        if (auto* popup = qobject_cast<QMenu*>(watched)) {
            const QAction* action = popup->actionAt(static_cast<QMouseEvent*>(event)->position().toPoint());
            // Enabled items show their help through Qt's own status tips.
            if (action != nullptr && !action->isEnabled() && !action->isSeparator())
                statusBar()->showMessage(action->statusTip());
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void main_window::closeEvent(QCloseEvent* event) {
    if (adding_import_) {
        close_after_open_ = true; // once the import's traces are in
        event->ignore();
        return;
    }
    if (reading_ != nullptr) {
        // The read gives up on its look-ups and ends soon; the window closes after it.
        reading_->cancel = true;
        close_after_open_ = true;
        event->ignore();
        return;
    }
    if (!shut_down_ && !may_close()) {
        event->ignore();
        return;
    }
    shut_down();
    event->accept();
}

bool main_window::may_close() {
    if (store_ == nullptr) return true;
    end_watch_now();
    // A running trace ends first, so that what it found can be saved with the rest.
    if (view_.busy.tracing != 0 && engine_ != nullptr) {
        engine_->request_stop();
        ui_thread_windows::wait_for_worker(view_.busy);
    }
    return may_discard_traces();
}

bool main_window::unsaved_traces() const { return !saved_ && store_ != nullptr && store_->trace_count() > 0; }

bool main_window::may_discard_traces() {
    if (!unsaved_traces()) return true;
    switch (ask_save_traces()) {
    case QMessageBox::Yes:
        // Nothing goes when the save is cancelled or fails.
        save_traces();
        return saved_;
    case QMessageBox::No: return true;
    default: return false;
    }
}

void main_window::update_title() {
    QString title = QStringLiteral("Hopscope");
    if (!titled_file_.isEmpty()) title += QStringLiteral(" - ") + titled_file_;
    if (unsaved_traces()) title += QStringLiteral(" *");
    // Set only on a change: every hop of a trace passes here.
    if (windowTitle() != title) setWindowTitle(title);
}

QMessageBox::StandardButton main_window::ask_save_traces() {
    QMessageBox question(QMessageBox::Question, QStringLiteral("Hopscope"), QStringLiteral("Save trace(s)?"),
                         QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
    // Return saves; Escape is the safe answer that neither saves nor drops the traces.
    question.setDefaultButton(QMessageBox::Yes);
    question.setEscapeButton(QMessageBox::Cancel);
    return static_cast<QMessageBox::StandardButton>(question.exec());
}

void main_window::shut_down() {
    if (shut_down_) return;
    shut_down_ = true;
    // The rotation thread draws into the map window and turns the view: it ends first.
    if (rotation_ != nullptr) rotation_->stop_rotation();
    // A program ended by its map data keeps the settings it was started with.
    if (map_loaded()) report_settings(save_settings(settings_file_, view_, settings_), settings_file_, true);
    end_watch_now();
    if (engine_ != nullptr) {
        // The worker may be waiting for this thread in a row or menu call: from now on those
        // return at once without reaching the windows, one already queued too.
        windows_->detach();
        engine_->request_stop();
        ui_thread_windows::wait_for_worker(view_.busy);
        engine_.reset();
    }
    // The trace list forwarding goes first: the store's clean-up must not reach a window.
    windows_->set_lines(nullptr);
    rows_->set_rows(nullptr);
    if (map_ != nullptr) map_->set_trace_store(nullptr);
    store_.reset();
    delete map_;
    map_ = nullptr;
    delete output_;
    output_ = nullptr;
    delete panel_;
    panel_ = nullptr;
}

void main_window::enable_item(int command, bool enabled) {
    if (QAction* action = menu_action(command)) action->setEnabled(enabled);
    // Watch Route goes grey and comes back with Start Trace.
    if (command == id::start_trace) enable_item(id::watch_route, enabled);
}

void main_window::check_item(int command, bool checked) {
    if (QAction* action = menu_action(command)) action->setChecked(checked);
}

void main_window::trace_running(bool running) {
    apply_menu_states(*this, tracing_menu_states(running));
    if (stop_key_ != nullptr) stop_key_->setEnabled(running);
    // The end of a trace is the last call its engine makes.
    if (!running) QTimer::singleShot(0, this, [this] { after_trace(); });
}

void main_window::redraw_map() {
    if (map_ != nullptr) map_->redraw_map();
}

void main_window::update_scroll_bars() {
    if (map_ != nullptr) map_->update_scroll_bars();
}

void main_window::reset_view() { hop::reset_view(view_.view, *this); }

void main_window::push_view() {
    // Without memory for a snapshot the change comes all the same; it cannot be undone.
    view_history_.push_view(view_, *this);
}

void main_window::clear_view_history() { view_history_.clear_view_history(); }

void main_window::undo_view() { view_history_.undo_view(view_, *this); }

void main_window::reset_view_and_features() {
    reset_view();
    view_.options.show_cities = 0;
    view_.options.show_coastlines = 1;
    view_.options.show_boundaries = 1;
    view_.options.show_rivers = 1;
    check_item(id::cities, false);
    check_item(id::coastlines, true);
    check_item(id::boundaries, true);
    check_item(id::rivers, true);
    update_scroll_bars();
}

void main_window::new_traces() {
    reset_view_and_features();
    if (store_ != nullptr) store_->clear_traces();
    clear_view_history();
    // Nothing held yet is on a disk: the next Open asks first.
    saved_ = false;
    current_path_.clear();
    current_title_.clear();
    titled_file_.clear();
    update_title();
}

void main_window::set_open_menu(bool opening) { apply_menu_states(*this, opening_menu_states(opening)); }

void main_window::set_current_file(const QString& path) {
    current_path_ = path;
    current_title_ = QFileInfo(path).fileName();
}

void main_window::show_trace(int index) {
    if (store_ == nullptr) return;
    hop_t* chain = nullptr;
    store_->visit_entries([&](const std::vector<trace_entry>& entries) {
        if (index >= 0 && static_cast<std::size_t>(index) < entries.size())
            chain = entries[static_cast<std::size_t>(index)].chain.get();
    });
    if (chain == nullptr) return;
    trace_list().select_line(index);
    store_->rebuild_trace(chain);
}

void main_window::open_traces() {
    set_open_menu(true);
    const QString path = chooser_(this, file_dialog_kind::open);
    bool go_on = !path.isEmpty();
    if (go_on && !saved_) {
        switch (ask_save_traces()) {
        case QMessageBox::Yes:
            // The file is opened whether the save succeeds, fails or is cancelled.
            save_traces();
            break;
        case QMessageBox::No: break;
        default: go_on = false; break;
        }
    }
    if (go_on) open_trace_file(path);
    set_open_menu(false);
}

bool main_window::open_trace_file(const QString& path) {
    if (store_ == nullptr) return false;
    if (view_.busy.tracing != 0) {
        show_error(tracing_refusal);
        return false;
    }
    set_current_file(path);
    store_->clear_traces();
    reset_view_and_features();
    redraw_map();
    const trace_file_status status = read_while_responsive(file_name_bytes(path));
    if (status == trace_file_status::ok) {
        titled_file_ = current_title_;
        saved_ = true;
        update_title();
        show_trace(0);
        return true;
    }
    // What was read completely stays, and the first of it is shown; the title keeps its file.
    update_title();
    show_trace(0);
    show_error(trace_file_message(status, file_name_bytes(current_title_)));
    return false;
}

void main_window::show_open_progress(bool shown) {
    if (open_progress_ == nullptr) {
        open_progress_ = new QWidget(statusBar());
        auto* layout = new QHBoxLayout(open_progress_);
        layout->setContentsMargins(0, 0, 0, 0);
        open_bar_ = new QProgressBar(open_progress_);
        open_bar_->setObjectName(QStringLiteral("open_progress"));
        open_bar_->setFormat(QStringLiteral("%v of %m hops located"));
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), open_progress_);
        cancel->setObjectName(QStringLiteral("open_cancel"));
        connect(cancel, &QPushButton::clicked, this, [this] {
            if (reading_ != nullptr) reading_->cancel = true;
        });
        layout->addWidget(open_bar_);
        layout->addWidget(cancel);
        // No taller than the status text: a status bar that grew would lay the window out
        // anew and redraw the whole map.
        open_progress_->setMaximumHeight(status_label_->sizeHint().height());
        statusBar()->addPermanentWidget(open_progress_);
    }
    open_bar_->setRange(0, 0); // busy until the hops are counted
    open_progress_->setVisible(shown);
}

namespace {
// How long the UI thread adds read traces to the store before it lets the window's events in.
constexpr std::chrono::milliseconds open_add_slice{6};
} // namespace

trace_file_status main_window::read_while_responsive(const std::string& path) {
    if (store_->writing()) return trace_file_status::busy;
    trace_read_progress progress;
    trace_file_status status = trace_file_status::busy;
    // Nothing else changes the trace list, starts a trace or opens a file meanwhile.
    store_->begin_writing();
    const int opening = view_.busy.opening_file.get();
    view_.busy.opening_file = 1;
    reading_ = &progress;
    show_open_progress(true);

    QEventLoop loop;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [this, &progress] {
        open_bar_->setRange(0, progress.hops.load());
        open_bar_->setValue(progress.located.load());
    });
    watch.start(50);
    const trace_read_options options{open_lookups_at_once, &progress, true};
    located_traces traces;
    std::thread reader;
    try {
        // The worker reads and locates; it reaches no window.
        reader = std::thread([&] {
            status = locate_trace_file(*store_, path, options, traces);
            QMetaObject::invokeMethod(
                &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {
        status = locate_trace_file(*store_, path, options, traces); // no thread to spare: here, as before
    }
    if (reader.joinable()) {
        loop.exec();
        reader.join();
    }
    // The traces go into the store here, a few milliseconds' worth at a time with the
    // window's events in between, so that no call of the store waits for this thread.
    // The output window is left out meanwhile: Open ends by listing the rows of the first trace
    // anew, and a list growing by each row of thousands of traces lays itself out each time.
    rows_->set_rows(nullptr);
    while (!traces.add_to(*store_, open_add_slice)) QCoreApplication::processEvents(QEventLoop::AllEvents);
    rows_->set_rows(output_);
    store_->end_writing();

    watch.stop();
    show_open_progress(false);
    reading_ = nullptr;
    view_.busy.opening_file = opening;
    if (close_after_open_) {
        close_after_open_ = false;
        QTimer::singleShot(0, this, [this] { close(); });
    }
    return status;
}

bool main_window::open_file_from_command_line(const QString& path) {
    view_.busy.opening_file = 1;
    clear_view_history();
    const bool read = open_trace_file(path);
    view_.busy.opening_file = 0;
    return read;
}

bool main_window::write_current_file() {
    const trace_file_status status = write_trace_file(*store_, file_name_bytes(current_path_));
    if (status == trace_file_status::ok) return true;
    show_error(trace_file_message(status, file_name_bytes(current_title_)));
    return false;
}

void main_window::save_traces() {
    if (store_ == nullptr) return;
    if (current_title_.isEmpty()) {
        save_traces_as();
        return;
    }
    if (write_current_file()) saved_ = true;
    update_title();
}

void main_window::save_traces_as() {
    if (store_ == nullptr) return;
    const QString path = with_trace_extension(chooser_(this, file_dialog_kind::save_as));
    if (path.isEmpty()) return;
    // The chosen file is the current one even when it cannot be written.
    set_current_file(path);
    if (!write_current_file()) return;
    titled_file_ = current_title_;
    saved_ = true;
    update_title();
    offer_watch_statistics();
}

void main_window::set_file_chooser(file_chooser chooser) { chooser_ = std::move(chooser); }

void main_window::set_print_setup(std::function<bool(QWidget*, QPrinter&)> setup) { print_setup_ = std::move(setup); }

// From the start of the read until its traces are in the store: the watcher's future ends
// before its finished signal reaches the window.
bool main_window::importing() const { return import_pending_; }

void main_window::import_results() {
    if (store_ == nullptr || importing()) return;
    const QString path = chooser_(this, file_dialog_kind::import_results);
    if (path.isEmpty()) return;
    if (import_watch_ == nullptr) {
        import_watch_ = new QFutureWatcher<import_read>(this);
        connect(import_watch_, &QFutureWatcherBase::finished, this, [this] { imported(import_watch_->result()); });
    }
    // Parsed and located on Qt's thread pool; the traces are added here, on the UI thread, a
    // slice at a time when it ends.
    import_pending_ = true;
    import_watch_->setFuture(read_import_in_background(file_name_bytes(path), store_.get()));
}

void main_window::imported(import_read read) {
    const struct pending_end {
        bool& pending;
        ~pending_end() { pending = false; }
    } end{import_pending_};
    if (shut_down_ || store_ == nullptr) return;
    const QString title = QFileInfo(qt_text(read.path)).fileName();
    QString report = import_report(read, title);
    if (read.status == import_status::ok) {
        const int before = store_->trace_count().get();
        if (!add_import_while_responsive(read))
            report = QString::fromLatin1(tracing_refusal);
        else if (store_->trace_count().get() != before) {
            saved_ = false;
            routes_->traces_imported();
        }
        update_title();
    }
    if (!report.isEmpty()) show_error(report.toStdString());
}

bool main_window::add_import_while_responsive(import_read& read) {
    if (store_->writing()) return false;
    // As Open adds its traces: nothing else changes the list meanwhile, the output window is
    // left out (the last trace is listed at the end), and the window's events go on between
    // the slices.
    store_->begin_writing();
    const int opening = view_.busy.opening_file.get();
    view_.busy.opening_file = 1;
    adding_import_ = true;
    rows_->set_rows(nullptr);
    import_adder adder(read);
    while (!adder.add_to(*store_, open_add_slice)) QCoreApplication::processEvents(QEventLoop::AllEvents);
    rows_->set_rows(output_);
    store_->end_writing();
    adding_import_ = false;
    view_.busy.opening_file = opening;
    show_trace(store_->trace_count().get() > 0 ? static_cast<int>(store_->trace_names().size()) - 1 : -1);
    if (close_after_open_) {
        close_after_open_ = false;
        QTimer::singleShot(0, this, [this] { close(); });
    }
    return true;
}

void main_window::set_picture_size_chooser(picture_size_chooser chooser) { size_chooser_ = std::move(chooser); }

QImage main_window::map_picture_at(QSize size) const {
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull()) return image;
    // The window's view and options at the new size: the same window onto the world (or
    // globe), scaled to it.
    view_state at;
    const view_t shown = view_.view.snapshot();
    const bool fit = settings_.fit_map != 0;
    at.view.update([&](view_t& v) {
        v = shown;
        v.client_width = size.width();
        v.client_height = size.height();
        size_canvas(v, fit);
        update_globe_radius(v);
        if (v.globe_mode == 0) update_zoom(v);
    });
    at.options.show_cities = view_.options.show_cities.get();
    at.options.show_coastlines = view_.options.show_coastlines.get();
    at.options.show_boundaries = view_.options.show_boundaries.get();
    at.options.show_rivers = view_.options.show_rivers.get();
    const std::unique_ptr<drawing_surface> surface = map_window::picture_surface(image, map_->smooth_drawing());
    map_canvas canvas = view_.canvas;
    canvas.draw_dc = surface.get();
    const std::lock_guard guard(paint_lock());
    std::vector<extra_route> routes = map_->renderer().routes(render_map_picture::route_layer::others);
    const std::vector<extra_route> compared = map_->renderer().routes(render_map_picture::route_layer::compared);
    routes.insert(routes.end(), compared.begin(), compared.end());
    draw_map(view_.maps, at, canvas, store_->current_trace(), *surface, routes);
    return image;
}

QImage main_window::map_picture_copy() const {
    const std::lock_guard guard(paint_lock());
    return map_->image().copy();
}

void main_window::export_traces() {
    if (store_ == nullptr) return;
    const QString path = chooser_(this, file_dialog_kind::export_file);
    if (path.isEmpty()) return;
    const std::string file = file_name_bytes(path);
    const std::optional<export_choice> choice = export_choice_of(path);
    if (!choice) {
        show_error("Can't tell how to export to " + QFileInfo(path).fileName().toStdString() +
                   ": its name must end in .csv, .geojson, .json, .kml, .png, .svg or .pdf");
        return;
    }
    trace_file_status status = trace_file_status::ok;
    switch (*choice) {
    case export_choice::csv: status = write_export_file(*store_, export_format::csv, file); break;
    case export_choice::geojson: status = write_export_file(*store_, export_format::geojson, file); break;
    case export_choice::kml: status = write_export_file(*store_, export_format::kml, file); break;
    case export_choice::png:
    case export_choice::svg:
    case export_choice::pdf: {
        const picture_format format = *choice == export_choice::png   ? picture_format::png
                                      : *choice == export_choice::svg ? picture_format::svg
                                                                      : picture_format::pdf;
        const view_t shown = view_.view.snapshot();
        const std::optional<QSize> size = size_chooser_(this, QSize(shown.client_width, shown.client_height));
        if (!size) return;
        if (!write_picture_file(map_picture_at(*size), format, file)) status = trace_file_status::cannot_write;
        break;
    }
    }
    if (status != trace_file_status::ok) show_error(trace_file_message(status, file));
}

void main_window::print_traces() {
    if (store_ == nullptr) return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QStringLiteral("Hopscope"));
    const bool accepted = print_setup_ ? print_setup_(this, printer) : [&] {
        QPrintDialog dialog(&printer, this);
        return dialog.exec() == QDialog::Accepted;
    }();
    if (!accepted) return;
    QStringList lines;
    if (!store_->visit_entries([&](const std::vector<trace_entry>& entries) { lines = printed_hop_lines(entries); })) {
        show_error(tracing_refusal);
        return;
    }
    if (!print_map_and_hops(printer, map_picture_copy(), lines)) show_error("Can't print to the printer chosen");
}

void main_window::clear_traces() {
    if (store_ != nullptr) store_->clear_traces();
    update_title();
}

void main_window::start_rotation() {
    if (shut_down_) return;
    // The rotation's menu items are the main window's own; its frames are drawn on the
    // rotation thread through the map window's redraw_map, which any thread may call.
    if (rotation_ == nullptr)
        rotation_ = std::make_unique<auto_rotation>(view_.view, view_.busy, menu(), [this] { redraw_map(); });
    rotation_->start_rotation([this] { return ask_rotation_direction(this); });
}

void main_window::stop_rotation() {
    if (rotation_ == nullptr || !rotation_->running()) return;
    rotation_->stop_rotation();
    // Each frame draws and then turns: the last turn is not drawn yet.
    redraw_map();
}

void main_window::show_help() {
    if (browser_ != nullptr)
        hop::show_help(*browser_);
    else
        hop::show_help(this);
}

void main_window::set_web_browser(web_browser* browser) { browser_ = browser; }
void main_window::show_about() { hop::show_about(this); }

void main_window::quit() { close(); }

// The trace count changed: the information pane shows it (on the UI thread, as every shell call).
void main_window::refresh_info() {
    if (panel_ != nullptr) panel_->info()->show_view_info();
    // A trace counted or gone: the title's mark follows.
    update_title();
}

void main_window::mark_modified() {
    saved_ = false;
    update_title();
}

// A zoom past the map detail installed.
void main_window::show_zoom_error() { hop::show_zoom_error(this); }

void main_window::send_command(int command) { run_command(command); }

void main_window::show_mouse_position(QPoint client_point) {
    if (panel_ != nullptr) panel_->info()->show_mouse_position(client_point);
}

} // namespace hop
