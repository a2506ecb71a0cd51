#include "shell/ui/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QFrame>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>

#include <vector>

#include "platform/linux/system_name_service.h"
#include "shell/rotation.h"
#include "shell/trace_setup.h"
#include "shell/ui/map_window.h"
#include "shell/ui/rotation_dialog.h"
#include "shell/ui/ui_thread_windows.h"
#include "tracing/ui/destination_dialog.h"
#include "tracing/ui/trace_output_window.h"

namespace hop {

namespace id = command_id;

namespace {

QString qt_text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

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
class main_window::row_watch final : public output_rows {
public:
    explicit row_watch(output_rows& rows) : rows_(rows) {}
    void add_hop_row(const hop_t& hop) override { rows_.add_hop_row(hop); }
    void add_message_row(std::string_view text, std::int32_t colour, row_kind kind) override {
        if (colour == colour_red && kind == row_kind::message) last_error = std::string(text);
        rows_.add_message_row(text, colour, kind);
    }
    void clear_rows() override {
        last_error.clear();
        rows_.clear_rows();
    }
    void list_hop_rows(const hop_t* first) override { rows_.list_hop_rows(first); }

    std::string last_error; // UI thread only, as every call here

private:
    output_rows& rows_;
};

// The rotation's menu items and redraws are the main window's own; its frames are drawn on
// the rotation thread through the map window's redraw_map, which any thread may call.
class main_window::rotation_driver final : public rotation_menu {
public:
    explicit rotation_driver(main_window& owner)
        : rotation(owner.view_, *this, [&owner] { owner.redraw_map(); }), owner_(owner) {}
    void enable_menu_item(int command, bool enabled) override { owner_.enable_menu_item(command, enabled); }

    auto_rotation rotation;

private:
    main_window& owner_;
};

main_window::main_window(view_state& view, settings_t& settings, QString settings_file, QWidget* parent)
    : QMainWindow(parent), view_(view), settings_(settings), settings_file_(std::move(settings_file)),
      commands_(view, settings.fast_mode, *this), progress_([this](std::string_view text) { show_error(text); }) {
    setWindowTitle(QStringLiteral("Hopscope"));
    build_menu();
    create_children();
    set_up_tracing();
    build_accelerators();
    apply_menu_checks(*this, view_);
    check_menu_item(id::fast_trace, settings_.fast_mode != 0);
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
        case menu_entry_kind::popup_end:
            open_popups.pop_back();
            break;
        case menu_entry_kind::separator:
            open_popups.back()->addSeparator();
            break;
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
    for (const accelerator_t& key : hop95_accelerators()) {
        const auto letter = static_cast<Qt::Key>(Qt::Key_A + (key.letter - 'A'));
        // The table's keys are control characters, which Ctrl+Shift and the letter type too.
        for (const QKeyCombination chord : {Qt::CTRL | letter, Qt::CTRL | Qt::SHIFT | letter}) {
            auto* shortcut = new QShortcut(QKeySequence(chord), this);
            shortcut->setContext(Qt::WindowShortcut);
            const int command = key.command;
            connect(shortcut, &QShortcut::activated, this, [this, command] {
                // A greyed item's key sends nothing.
                const QAction* action = menu_action(command);
                if (action != nullptr && action->isEnabled()) run_command(command);
            });
        }
    }
}

void main_window::create_children() {
    client_ = new client_widget(*this);
    setCentralWidget(client_);
    progress_.progress_open(this);
    map_ = new map_window(view_, table_, progress_, *this, client_);
    progress_.progress_stage("Allocating Resources...");
    // The side panel's place; its contents come with the panel itself.
    panel_ = new QFrame(client_);
    panel_->setFrameShape(QFrame::StyledPanel);
    panel_->setAutoFillBackground(true);
    panel_->setBackgroundRole(QPalette::Button);
    progress_.progress_step(4);
    output_ = new trace_output_window(settings_.output_column_widths, client_);
    output_->set_error_reporter([this](std::string_view text) { show_error(text); });
    progress_.progress_step(4);
    status_label_ = new QLabel(QStringLiteral("Ready"), statusBar());
    statusBar()->addWidget(status_label_, 1);
    statusBar()->setSizeGripEnabled(true);
    progress_.progress_close();
}

void main_window::set_up_tracing() {
    resolver_ = make_hop_resolver(table_);
    names_ = make_system_name_service();
    rows_ = std::make_unique<row_watch>(*output_);
    windows_ = std::make_unique<ui_thread_windows>(*this, *rows_, static_cast<trace_shell&>(*this));
    store_ = std::make_unique<trace_store>(view_, *resolver_, store_sinks{*windows_, *windows_, map_->picture(), *windows_});
}

bool main_window::map_loaded() const { return map_ == nullptr || map_->map_status() == map_load_status::loaded; }

int main_window::program_end_status() const {
    // A file of the wrong grid size ends the program as a deliberate stop; no map at all is
    // a failure.
    if (map_ == nullptr) return 0;
    switch (map_->map_status()) {
    case map_load_status::loaded:
    case map_load_status::wrong_data:
        return 0;
    case map_load_status::no_low_level:
        return 1;
    }
    return 1;
}

bool main_window::run_command(int command) {
    emit command_sent(command);
    return commands_.run(command);
}

bool main_window::start_trace_to(const std::string& destination) {
    if (store_ == nullptr) return false;
    const bool fast = settings_.fast_mode != 0;
    if (engine_ == nullptr || engine_fast_ != fast) {
        // No trace runs (Start Trace is refused meanwhile), so the old engine has no worker.
        engine_.reset();
        engine_ = make_trace_engine(view_, *store_, store_sinks{*windows_, *windows_, map_->picture(), *windows_},
                                    *names_, engine_options{default_probe_timeout_ms, fast});
        engine_fast_ = fast;
    }
    if (!engine_->start_trace(destination)) return false;
    ++traces_started_;
    return true;
}

void main_window::start_trace() {
    const std::optional<std::string> destination = ask_destination(map_, history_);
    if (destination) start_trace_to(*destination);
}

void main_window::request_stop() {
    if (engine_ != nullptr) engine_->request_stop();
}

void main_window::after_trace() {
    if (engine_ == nullptr || trace_ended_ == traces_started_) return;
    if (view_.tracing != 0) {
        // The worker is still restoring the menu; it clears `tracing` last.
        QTimer::singleShot(5, this, [this] { after_trace(); });
        return;
    }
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

QWidget& main_window::side_panel() const { return *panel_; }
QWidget& main_window::client_area() const { return *client_; }

QSize main_window::kept_size() const { return {settings_.main_window_width, settings_.main_window_height}; }

void main_window::lay_out_now() {
    if (shut_down_) return;
    lay_out(client_->width(), client_->height() + statusBar()->height());
}

void main_window::lay_out(int w, int h) {
    // A minimised window keeps its children and its kept size; restoring lays it out again.
    if (h == 0 || isMinimized()) return;
    const main_layout_t l = main_layout(w, h, statusBar()->height());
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

void main_window::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && !isMinimized() && client_ != nullptr) lay_out_now();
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
    shut_down();
    event->accept();
}

void main_window::shut_down() {
    if (shut_down_) return;
    shut_down_ = true;
    // The rotation thread draws into the map window and turns the view: it ends first.
    if (rotation_ != nullptr) rotation_->rotation.stop_rotation();
    // A program ended by its map data keeps the settings it was started with.
    if (map_loaded()) save_settings(settings_file_, view_, settings_);
    if (engine_ != nullptr) {
        // The worker may be waiting for this thread in a row or menu call: from now on those
        // return at once, and the ones already queued run while this thread waits.
        windows_->detach();
        engine_->request_stop();
        ui_thread_windows::wait_for_worker(view_);
        engine_.reset();
    }
    store_.reset();
    delete map_;
    map_ = nullptr;
    delete output_;
    output_ = nullptr;
    delete panel_;
    panel_ = nullptr;
}

void main_window::check_menu_item(int command, bool checked) {
    if (QAction* action = menu_action(command)) action->setChecked(checked);
}

void main_window::enable_menu_item(int command, bool enabled) {
    if (QAction* action = menu_action(command)) action->setEnabled(enabled);
    // The engine enables Start Trace again as the last thing a trace does.
    if (command == id::start_trace && enabled) QTimer::singleShot(0, this, [this] { after_trace(); });
}

void main_window::redraw_map() {
    if (map_ != nullptr) map_->redraw_map();
}

void main_window::update_scroll_bars() {
    if (map_ != nullptr) map_->update_scroll_bars();
}

void main_window::reset_view() { hop::reset_view(view_.view, *this); }

// Until the view history is wired in there is nothing to push or undo.
void main_window::push_view() {}
void main_window::clear_view_history() {}
void main_window::undo_view() {}

void main_window::new_traces() {
    // The traces go, and the map returns to its first look.
    if (store_ != nullptr) store_->clear_traces();
    view_.options.show_cities = 0;
    view_.options.show_coastlines = 1;
    view_.options.show_boundaries = 1;
    view_.options.show_rivers = 1;
    view_.view.update([](view_t& v) { v.globe_mode = 0; });
    apply_menu_checks(*this, view_);
    reset_view();
    update_scroll_bars();
}

// Until trace files are wired in, Open and Save As do nothing.
void main_window::open_traces() {}
void main_window::save_traces() {}
void main_window::save_traces_as() {}

void main_window::clear_traces() {
    if (store_ != nullptr) store_->clear_traces();
}

void main_window::start_rotation() {
    if (shut_down_) return;
    if (rotation_ == nullptr) rotation_ = std::make_unique<rotation_driver>(*this);
    rotation_->rotation.start_rotation([this] { return ask_rotation_direction(this); });
}

void main_window::stop_rotation() {
    if (rotation_ != nullptr) rotation_->rotation.stop_rotation();
}

// The help file and the about box are not wired in yet.
void main_window::show_help() {}
void main_window::show_about() {}

void main_window::quit() { close(); }

// The information pane comes with the side panel; the unsaved-changes mark with trace files.
void main_window::refresh_info() {}
void main_window::mark_modified() {}

// The "Zoom Error" dialog is not wired in yet.
void main_window::show_zoom_error() {}

} // namespace hop
