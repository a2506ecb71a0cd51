// The main window with its real children, offscreen: the menu read back as a table, the
// accelerators, the menu help in the status bar, the layout and the kept window size, the
// settings written at exit, the message box, and the start-up progress operations.

#include "desktop/windows/main_window.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPrinter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "commands/menu_table.h"
#include "desktop/dialogs/browser.h"
#include "desktop/dialogs/picture_dialog.h"
#include "desktop/panel/side_panel.h"
#include "desktop/settings.h"
#include "desktop/trace_views/trace_output_window.h"
#include "desktop/windows/map_window.h"
#include "desktop/windows/ui_thread_windows.h"

namespace hop {

namespace {

constexpr int screen_width = 1000;
constexpr int screen_height = 700;

// One main window over its own settings file.
struct window_under_test {
    explicit window_under_test(const QString& file) : file(file) {
        load_settings(file, *view, settings, screen_width, screen_height);
        window = std::make_unique<main_window>(*view, settings, file);
    }
    QString file;
    std::unique_ptr<desktop_state> view = std::make_unique<desktop_state>();
    settings_t settings;
    std::unique_ptr<main_window> window;

    void show() {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
};

void write_text(const QString& path, const QByteArray& text) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(text), text.size());
}

// A browser that only records the addresses it is asked to open.
struct recording_browser final : web_browser {
    std::vector<QUrl> started;
    bool find_browser() override { return true; }
    bool start_browser(const QUrl& address) override {
        started.push_back(address);
        return true;
    }
    void show_error(const QString&) override {}
};

// The popup titles leading to `action`, joined by "/" ("&View/&Map Features...").
QString popup_path(const QAction* action) {
    QStringList path;
    for (QObject* at = action->parent(); at != nullptr; at = at->parent()) {
        if (auto* menu = qobject_cast<QMenu*>(at)) path.prepend(menu->title());
    }
    return path.join('/');
}

// Every entry of `menu` in order: "TEXT" for items, "-" for separators, "TEXT>" before a
// popup's own entries and "<" after them.
void walk(const QMenu* menu, QStringList& out) {
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            out << "-";
        else if (action->menu() != nullptr) {
            out << action->menu()->title() + ">";
            walk(action->menu(), out);
            out << "<";
        } else
            out << action->text();
    }
}

// Presses OK on the next modal message box, keeping its caption and text.
void answer_next_message_box(QString& caption, QString& text) {
    QTimer::singleShot(0, [&caption, &text] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        caption = box->windowTitle();
        text = box->text();
        box->button(QMessageBox::Ok)->click();
    });
}

// The status texts it was given and whether each came on the thread that made it.
class recording_shell final : public no_windows {
public:
    void set_status_text(std::string_view text) override {
        texts << QString::fromUtf8(text.data(), static_cast<int>(text.size()));
        if (std::this_thread::get_id() != made_on_) off_thread = true;
    }
    QStringList texts;
    bool off_thread = false;

private:
    std::thread::id made_on_ = std::this_thread::get_id();
};

// Detaches the forwarding from inside its call, gives a worker that wrongly took the detach
// as leave to go the time to move on, and only then keeps the text it was given.
class detaching_shell final : public no_windows {
public:
    void set_status_text(std::string_view text) override {
        windows->detach();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        texts << QString::fromUtf8(text.data(), static_cast<int>(text.size()));
    }
    ui_thread_windows* windows = nullptr;
    QStringList texts;
};

// Spins without running this thread's events until `flag` is set, at most `limit`.
bool wait_without_events(const std::atomic<bool>& flag, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!flag.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return flag.load();
}

// Closes each modal dialog the window opens, noting "TITLE over the main window" (or
// "TITLE" for one with another owner).
class modal_closer {
public:
    explicit modal_closer(const main_window& window) : window_(window) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
        timer_.start();
    }
    QStringList seen;

private:
    void look() {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible()) return;
        seen << dialog->windowTitle() + (dialog->parentWidget() == &window_ ? " over the main window" : "");
        dialog->reject();
    }
    const main_window& window_;
    QTimer timer_;
};

} // namespace

class main_window_test : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString fresh_file(const char* name) { return dir_.filePath(name); }

private slots:
    // About opens the about box over the main window, modally.
    void about_opens_the_about_box() {
        window_under_test t(fresh_file("about.conf"));
        t.show();
        modal_closer closer(*t.window);
        QVERIFY(t.window->run_command(60002));
        QCOMPARE(closer.seen, (QStringList{"About Hopscope over the main window"}));
    }

    // A zoom deeper than the map levels loaded allow is cut back and says so with the
    // "Zoom Error" dialog over the main window.
    void zoom_past_the_loaded_maps_opens_zoom_error() {
        window_under_test t(fresh_file("zoom_error.conf"));
        t.show();
        t.view->view.update([](view_t& v) { v.zoom_limit_level = 1; });
        modal_closer closer(*t.window);
        QWidget* map = t.window->map().viewport();
        QTest::mousePress(map, Qt::LeftButton, {}, QPoint(100, 100));
        QMouseEvent drag(QEvent::MouseMove, QPointF(130, 120), map->mapToGlobal(QPointF(130, 120)), Qt::NoButton,
                         Qt::LeftButton, {});
        QCoreApplication::sendEvent(map, &drag);
        QTest::mouseRelease(map, Qt::LeftButton, {}, QPoint(130, 120));
        QCOMPARE(closer.seen, (QStringList{"Zoom Error over the main window"}));
        QCOMPARE(t.view->view.snapshot().zoom, int(zoom_table[1]));
    }

    void title_status_and_children() {
        window_under_test t(fresh_file("children.conf"));
        QCOMPARE(t.window->windowTitle(), QStringLiteral("Hopscope"));
        QCOMPARE(t.window->status_text(), QStringLiteral("Ready"));
        QVERIFY(t.window->progress().dialog() == nullptr);
        // Icon 301, in all its sizes.
        QCOMPARE(t.window->windowIcon().availableSizes(), program_icon().availableSizes());
        QVERIFY(!t.window->windowIcon().availableSizes().isEmpty());
        QCOMPARE(t.window->map().parentWidget(), &t.window->client_area());
        QCOMPARE(t.window->side_panel().parentWidget(), &t.window->client_area());
    }

    void menu_bar_in_order() {
        window_under_test t(fresh_file("order.conf"));
        QStringList got;
        for (QAction* popup : t.window->menuBar()->actions()) {
            got << popup->menu()->title() + ">";
            walk(popup->menu(), got);
            got << "<";
        }
        const QStringList expected = {
            "&File>",
            "&New\tCtrl-N",
            "&Open\tCtrl-O",
            "&Save As\tCtrl-A",
            "&Import...",
            "&Export...",
            "&Print\tCtrl-P",
            "-",
            "&Quit",
            "<",
            "&Edit>",
            "&Undo\tCtrl-Z",
            "&Reset View\tCtrl-R",
            "<",
            "&View>",
            "&Flat Map\tCtrl-F",
            "&Globe\tCtrl-G",
            "Fit &Map",
            "Smoot&h Drawing",
            "Map &Legend",
            "-",
            "&Auto Rotation",
            "&Stop Rotation",
            "-",
            "&Map Features...>",
            "&Cities",
            "C&oastlines",
            "&Political Boundaries",
            "&Rivers",
            "<",
            "<",
            "&Trace>",
            "&Start Trace\tCtrl-T",
            "&Watch Route",
            "S&top Trace",
            "&Clear Trace(s)",
            "Use &RFC 1876 Resolution",
            "&Fast Trace",
            "-",
            "&Home Position...",
            "&GeoIP Database...",
            "<",
            "&Help>",
            "Hopscope &Help\tF1",
            "-",
            "&About",
            "<",
        };
        QCOMPARE(got, expected);
    }

    void menu_items_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("popup");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("checkable");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QString>("help");
        const QString file = "&File", edit = "&Edit", view = "&View", features = "&View/&Map Features...",
                      trace = "&Trace", help = "&Help";
        QTest::newRow("10001") << 10001 << file << "&New\tCtrl-N" << true << false << false << "Creates new file";
        QTest::newRow("10002") << 10002 << file << "&Open\tCtrl-O" << true << false << false << "Opens old traces";
        QTest::newRow("10004") << 10004 << file << "&Save As\tCtrl-A" << true << false << false << "Save traces as..";
        QTest::newRow("10007") << 10007 << file << "&Import..." << true << false << false
                               << "Import traceroute results of other tools";
        QTest::newRow("10008") << 10008 << file << "&Export..." << true << false << false
                               << "Export the traces or the map to a file";
        QTest::newRow("10005") << 10005 << file << "&Print\tCtrl-P" << false << false << false
                               << "Print the map and the hops";
        QTest::newRow("10006") << 10006 << file << "&Quit" << true << false << false << "Quits Hopscope";
        QTest::newRow("20001") << 20001 << edit << "&Undo\tCtrl-Z" << false << false << false << "Undo last operation";
        QTest::newRow("20002") << 20002 << edit << "&Reset View\tCtrl-R" << true << false << false << "Reset map view";
        QTest::newRow("30005") << 30005 << view << "&Flat Map\tCtrl-F" << true << true << true << "View map as flatmap";
        QTest::newRow("30006") << 30006 << view << "&Globe\tCtrl-G" << true << true << false << "View map as globe";
        QTest::newRow("30007") << 30007 << view << "&Auto Rotation" << true << false << false
                               << "Automatically rotate the map";
        QTest::newRow("30008") << 30008 << view << "&Stop Rotation" << false << false << false << "Stop rotation";
        QTest::newRow("30001") << 30001 << features << "&Cities" << true << true << false << "Turn cities on/off";
        QTest::newRow("30002") << 30002 << features << "C&oastlines" << true << true << true
                               << "Turn coastlines on/off";
        QTest::newRow("30003") << 30003 << features << "&Political Boundaries" << true << true << true
                               << "Turn political boundaries on/off";
        QTest::newRow("30004") << 30004 << features << "&Rivers" << true << true << true << "Turn rivers on/off";
        QTest::newRow("40001") << 40001 << trace << "&Start Trace\tCtrl-T" << true << false << false << "Start a trace";
        QTest::newRow("40008") << 40008 << trace << "&Watch Route" << true << false << false
                               << "Probe a route round after round";
        QTest::newRow("40003") << 40003 << trace << "S&top Trace" << false << false << false << "Stop current trace";
        QTest::newRow("40002") << 40002 << trace << "&Clear Trace(s)" << true << false << false << "Clear trace(s)";
        QTest::newRow("40004") << 40004 << trace << "Use &RFC 1876 Resolution" << true << true << true << "";
        QTest::newRow("40005") << 40005 << trace << "&Fast Trace" << true << true << true << "Probe many hops at once";
        QTest::newRow("60001") << 60001 << help << "Hopscope &Help\tF1" << true << false << false
                               << "Help for Hopscope";
        QTest::newRow("60002") << 60002 << help << "&About" << true << false << false << "Information about Hopscope";
    }

    // The items with the settings' defaults (no settings file yet) in force.
    void menu_items() {
        QFETCH(int, id);
        QFETCH(QString, popup);
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        QFETCH(bool, checkable);
        QFETCH(bool, checked);
        QFETCH(QString, help);
        window_under_test t(fresh_file("items.conf"));
        const QAction* action = t.window->menu_action(id);
        QVERIFY(action != nullptr);
        QCOMPARE(popup_path(action), popup);
        QCOMPARE(action->text(), text);
        QCOMPARE(action->isEnabled(), enabled);
        QCOMPARE(action->isCheckable(), checkable);
        QCOMPARE(action->isChecked(), checked);
        QCOMPARE(action->statusTip(), help);
        // The keys are accelerators of their own, never the item's shortcut.
        QVERIFY(action->shortcut().isEmpty());
    }

    void accelerators_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("enable_first"); // an item enabled before the key, 0 for none
        QTest::addColumn<int>("grey_first");   // an item greyed before the key, 0 for none
        QTest::addColumn<int>("command");      // what the key sends, 0 for nothing
        const int ctrl = Qt::ControlModifier;
        QTest::newRow("Ctrl+N") << int(Qt::Key_N) << ctrl << 0 << 0 << 10001;
        QTest::newRow("Ctrl+O") << int(Qt::Key_O) << ctrl << 0 << 0 << 10002;
        QTest::newRow("Ctrl+S is Save As") << int(Qt::Key_S) << ctrl << 0 << 0 << 10004;
        QTest::newRow("Ctrl+Shift+S too") << int(Qt::Key_S) << int(ctrl | Qt::ShiftModifier) << 0 << 0 << 10004;
        QTest::newRow("Ctrl+A, as the menu shows") << int(Qt::Key_A) << ctrl << 0 << 0 << 10004;
        QTest::newRow("S alone does nothing") << int(Qt::Key_S) << 0 << 0 << 0 << 0;
        QTest::newRow("Ctrl+P greyed") << int(Qt::Key_P) << ctrl << 0 << 0 << 0;
        QTest::newRow("Ctrl+P enabled") << int(Qt::Key_P) << ctrl << 10005 << 0 << 10005;
        QTest::newRow("Ctrl+Z greyed") << int(Qt::Key_Z) << ctrl << 0 << 0 << 0;
        QTest::newRow("Ctrl+Z enabled") << int(Qt::Key_Z) << ctrl << 20001 << 0 << 20001;
        QTest::newRow("Ctrl+R") << int(Qt::Key_R) << ctrl << 0 << 0 << 20002;
        QTest::newRow("Ctrl+G") << int(Qt::Key_G) << ctrl << 0 << 0 << 30006;
        QTest::newRow("Ctrl+F") << int(Qt::Key_F) << ctrl << 0 << 0 << 30005;
        QTest::newRow("Ctrl+T greyed") << int(Qt::Key_T) << ctrl << 0 << 40001 << 0;
        QTest::newRow("Ctrl+R greyed") << int(Qt::Key_R) << ctrl << 0 << 20002 << 0;
        QTest::newRow("F1 opens the help") << int(Qt::Key_F1) << 0 << 0 << 0 << 60001;
        QTest::newRow("Ctrl+F1 does nothing") << int(Qt::Key_F1) << ctrl << 0 << 0 << 0;
        QTest::newRow("Ctrl+Q quits") << int(Qt::Key_Q) << ctrl << 0 << 0 << 10006;
    }

    void accelerators() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, enable_first);
        QFETCH(int, grey_first);
        QFETCH(int, command);
        window_under_test t(fresh_file("keys.conf"));
        t.show();
        QVERIFY(QTest::qWaitForWindowActive(t.window.get()));
        if (enable_first != 0) t.window->menu_action(enable_first)->setEnabled(true);
        if (grey_first != 0) t.window->menu_action(grey_first)->setEnabled(false);
        // Open and Save As get a dialog that is cancelled at once, and so does Print; help goes
        // to a browser that only records.
        t.window->set_file_chooser([](QWidget*, file_dialog_kind) { return QString(); });
        t.window->set_print_setup([](QWidget*, QPrinter&) { return false; });
        recording_browser browser;
        t.window->set_web_browser(&browser);
        QSignalSpy sent(t.window.get(), &main_window::command_sent);
        QTest::keyClick(t.window.get(), static_cast<Qt::Key>(key), Qt::KeyboardModifiers(modifiers));
        if (command == 0) {
            QCOMPARE(sent.count(), 0);
        } else {
            QCOMPARE(sent.count(), 1);
            QCOMPARE(sent.at(0).at(0).toInt(), command);
        }
        // Quit closes the window; help opens the help's index page.
        QCOMPARE(t.window->isVisible(), command != 10006);
        QCOMPARE(browser.started.size(), std::size_t(command == 60001 ? 1 : 0));
        if (command == 60001)
            QVERIFY(browser.started.front().toLocalFile().endsWith(QStringLiteral("/help/index.html")));
    }

    void check_items_follow_the_commands() {
        window_under_test t(fresh_file("checks.conf"));
        t.show();
        // Choosing a check item flips its switch once, whatever Qt does to the mark itself.
        t.window->menu_action(30001)->trigger();
        QCOMPARE(t.view->options.show_cities.get(), 1);
        QVERIFY(t.window->menu_action(30001)->isChecked());
        // The projection shown already: both marks stay.
        t.window->menu_action(30005)->trigger();
        QVERIFY(t.window->menu_action(30005)->isChecked());
        QVERIFY(!t.window->menu_action(30006)->isChecked());
        t.window->menu_action(30006)->trigger();
        QVERIFY(!t.window->menu_action(30005)->isChecked());
        QVERIFY(t.window->menu_action(30006)->isChecked());
        QCOMPARE(t.view->view.snapshot().globe_mode, 1);
        // The map's legend: off at the start, on and off again with its item.
        QVERIFY(!t.window->menu_action(30011)->isChecked());
        QVERIFY(!t.window->map().show_legend());
        t.window->menu_action(30011)->trigger();
        QVERIFY(t.window->menu_action(30011)->isChecked());
        QVERIFY(t.window->map().show_legend());
        t.window->menu_action(30011)->trigger();
        QVERIFY(!t.window->menu_action(30011)->isChecked());
        QVERIFY(!t.window->map().show_legend());
    }

    void menu_help_in_the_status_bar_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("help");
        QTest::newRow("New") << 10001 << "Creates new file";
        QTest::newRow("Print, greyed") << 10005 << "Print the map and the hops";
        QTest::newRow("Rivers, in a popup of a popup") << 30004 << "Turn rivers on/off";
        QTest::newRow("About") << 60002 << "Information about Hopscope";
    }

    void menu_help_in_the_status_bar() {
        QFETCH(int, id);
        QFETCH(QString, help);
        window_under_test t(fresh_file("help.conf"));
        t.show();
        QAction* action = t.window->menu_action(id);
        // Open the popups from the menu bar down to the item, as a user does.
        std::vector<QMenu*> popups;
        for (QObject* at = action->parent(); at != nullptr; at = at->parent())
            if (auto* menu = qobject_cast<QMenu*>(at)) popups.insert(popups.begin(), menu);
        t.window->menuBar()->setActiveAction(popups.front()->menuAction());
        QTRY_VERIFY(popups.front()->isVisible());
        for (std::size_t i = 1; i < popups.size(); ++i) {
            popups[i - 1]->setActiveAction(popups[i]->menuAction());
            QTRY_VERIFY(popups[i]->isVisible());
        }
        // The mouse on the item: Qt highlights an enabled one; a greyed one shows its help too.
        QTest::mouseMove(popups.back(), popups.back()->actionGeometry(action).center());
        QTRY_COMPARE(t.window->status_text(), help);
        // Closed, the menu gives the status bar its own text back.
        for (auto p = popups.rbegin(); p != popups.rend(); ++p) (*p)->hide();
        t.window->menuBar()->setActiveAction(nullptr);
        QTRY_COMPARE(t.window->status_text(), QStringLiteral("Ready"));
    }

    void layout_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("1024x768") << 1024 << 768;
        QTest::newRow("831x600") << 831 << 600;
        QTest::newRow("300x250") << 300 << 250;
        QTest::newRow("narrower than the panel") << 150 << 400;
        QTest::newRow("lower than the strips") << 600 << 120;
    }

    void layout() {
        QFETCH(int, width);
        QFETCH(int, height);
        window_under_test t(fresh_file("layout.conf"));
        t.show();
        t.window->resize(width, height);
        QTRY_COMPARE(t.window->size(), QSize(width, height));
        const QWidget& client = t.window->client_area();
        const int w = client.width();
        const int above_status = client.height();
        QCOMPARE(w, width);
        const int map_width = std::max(0, w - 205);
        const int map_height = std::max(0, above_status - 120);
        QCOMPARE(t.window->map().geometry(), QRect(0, 0, map_width, map_height));
        QCOMPARE(t.window->side_panel().geometry(), QRect(map_width, 0, 205, above_status));
        QCOMPARE(t.window->output().geometry(), QRect(0, map_height, map_width, std::min(120, above_status)));
        // The status bar along the bottom, under the client area, the whole width.
        const QRect status = t.window->statusBar()->geometry();
        QCOMPARE(status.top(), client.geometry().bottom() + 1);
        QCOMPARE(status.bottom(), t.window->height() - 1);
        QCOMPARE(status.width(), width);
    }

    void kept_size_from_the_second_layout_on() {
        window_under_test t(fresh_file("size.conf"));
        t.show();
        // The first layout keeps the size the window was made with.
        QCOMPARE(t.window->kept_size(), QSize(screen_width, screen_height));
        t.window->resize(900, 650);
        QTRY_COMPARE(t.window->kept_size(), QSize(900, 650));
    }

    void minimised_window_changes_nothing() {
        window_under_test t(fresh_file("minimised.conf"));
        t.show();
        t.window->resize(900, 650);
        QTRY_COMPARE(t.window->kept_size(), QSize(900, 650));
        const QRect map_before = t.window->map().geometry();
        t.window->setWindowState(Qt::WindowMinimized);
        t.window->resize(700, 500);
        QTest::qWait(50);
        QCOMPARE(t.window->map().geometry(), map_before);
        QCOMPARE(t.window->kept_size(), QSize(900, 650));
        // Restored, it lays out the size it comes back with and keeps that.
        t.window->setWindowState(Qt::WindowNoState);
        QTRY_VERIFY(!t.window->isMinimized());
        QTRY_COMPARE(t.window->map().geometry().width(), t.window->client_area().width() - 205);
        QCOMPARE(t.window->kept_size(), t.window->size());
    }

    void settings_read_back_after_a_run() {
        const QString file = fresh_file("kept.conf");
        {
            window_under_test t(file);
            t.show();
            t.window->resize(880, 610);
            QTRY_COMPARE(t.window->kept_size(), QSize(880, 610));
            t.window->run_command(command_id::cities);
            t.window->run_command(command_id::rivers);
            t.window->run_command(command_id::globe);
            t.window->run_command(command_id::loc_records);
            t.window->run_command(command_id::fast_trace);
            t.window->run_command(command_id::quit);
            QVERIFY(!t.window->isVisible());
        }
        window_under_test again(file);
        QCOMPARE(again.settings.main_window_width, 880);
        QCOMPARE(again.settings.main_window_height, 610);
        QCOMPARE(again.view->options.show_cities.get(), 1);
        QCOMPARE(again.view->options.show_rivers.get(), 0);
        QCOMPARE(again.view->options.show_coastlines.get(), 1);
        QCOMPARE(again.view->options.use_loc_records.get(), 0);
        QCOMPARE(again.view->view.snapshot().globe_mode, 1);
        // New settings start with the fast trace on: toggled, it is off.
        QCOMPARE(again.settings.fast_mode, 0);
        // And the menu shows them.
        QVERIFY(again.window->menu_action(command_id::cities)->isChecked());
        QVERIFY(!again.window->menu_action(command_id::rivers)->isChecked());
        QVERIFY(again.window->menu_action(command_id::globe)->isChecked());
        QVERIFY(!again.window->menu_action(command_id::flat_map)->isChecked());
        QVERIFY(!again.window->menu_action(command_id::loc_records)->isChecked());
        QVERIFY(!again.window->menu_action(command_id::fast_trace)->isChecked());
    }

    // A trace file named as the settings file by mistake is kept whole when the program ends.
    void trace_file_as_settings_is_kept() {
        const QString file = fresh_file("named-by-mistake.trc");
        const QByteArray trace = "1 alpha 2 0 r1 10.0.0.1    3ms 0 a1 10.0.0.2   12ms 16711680 Done ";
        write_text(file, trace);
        {
            window_under_test t(file);
            t.show();
            t.window->resize(880, 610);
            QTRY_COMPARE(t.window->kept_size(), QSize(880, 610));
            t.window->run_command(command_id::quit);
            QVERIFY(!t.window->isVisible());
        }
        QFile kept(file);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), trace);
    }

    // A start with "Globe Mode" 1 shows the globe as choosing Globe does: the same view (the
    // whole world visible, no turn), the same scroll bars, the same marks.
    void globe_from_the_settings_is_the_globe_command() {
        const QString globe_file = fresh_file("globe-start.conf");
        const QString flat_file = fresh_file("flat-start.conf");
        write_text(globe_file, "[1.4.3]\nGlobe Mode=1\n");
        write_text(flat_file, "[1.4.3]\nGlobe Mode=0\n");
        window_under_test started(globe_file);
        started.show();
        window_under_test chosen(flat_file);
        chosen.show();
        chosen.window->run_command(command_id::globe);

        const view_t a = started.view->view.snapshot();
        const view_t b = chosen.view->view.snapshot();
        QCOMPARE(a.globe_mode, 1);
        QCOMPARE(a.visible_width, a.world_width);
        QCOMPARE(a.visible_height, a.world_height);
        QVERIFY(a == b);
        const auto bar_state = [](const QScrollBar* bar) {
            return QList<int>{bar->minimum(), bar->maximum(), bar->pageStep(), bar->value(), bar->isEnabled() ? 1 : 0};
        };
        QCOMPARE(bar_state(started.window->map().verticalScrollBar()),
                 bar_state(chosen.window->map().verticalScrollBar()));
        QCOMPARE(bar_state(started.window->map().horizontalScrollBar()),
                 bar_state(chosen.window->map().horizontalScrollBar()));
        QVERIFY(started.window->menu_action(command_id::globe)->isChecked());
        QVERIFY(!started.window->menu_action(command_id::flat_map)->isChecked());
    }

    void refused_command_shows_its_message_box() {
        window_under_test t(fresh_file("refused.conf"));
        t.show();
        t.view->busy.rotating = 1;
        QString caption, text;
        answer_next_message_box(caption, text);
        t.window->run_command(command_id::undo);
        QCOMPARE(caption, QStringLiteral("Hopscope"));
        QCOMPARE(text, QStringLiteral("Map is still begin rotated"));
        t.view->busy.rotating = 0;
    }

    // The worker's calls run on the UI thread, in order, each before the worker goes on; a UI
    // thread that stops the windows and waits for the worker does not leave it stuck in a
    // call (it would wait for ever if the queued calls were not run meanwhile).
    void worker_calls_run_on_the_ui_thread() {
        QObject ui;
        recording_shell shell;
        ui_thread_windows windows(ui, shell, shell);
        windows.set_status_text("direct");
        QCOMPARE(shell.texts, QStringList{"direct"});

        auto view = std::make_unique<desktop_state>();
        view->busy.tracing = 1;
        constexpr int calls = 1000;
        std::atomic<int> returned{0};
        std::thread worker([&] {
            for (int i = 0; i < calls; ++i) {
                windows.set_status_text(std::to_string(i));
                ++returned;
            }
            view->busy.tracing = 0;
        });
        QTRY_VERIFY(shell.texts.size() > 10);
        windows.detach();
        ui_thread_windows::wait_for_worker(view->busy);
        worker.join();
        QCOMPARE(returned.load(), calls);
        QVERIFY(!shell.off_thread);
        // The calls that reached the window came in order; those after the detach did not.
        QVERIFY(shell.texts.size() < calls);
        for (int i = 1; i < shell.texts.size(); ++i) QCOMPARE(shell.texts[i], QString::number(i - 1));
    }

    // A detach while the worker waits in a call. A call the UI thread has not started is
    // dropped: the worker returns without this thread running any event, and the call never
    // reaches the window (nor the worker's data, gone by then). A call the UI thread is
    // running is finished with the worker's data before the worker goes on.
    void detach_frees_a_worker_waiting_in_a_call() {
        QObject ui;
        {
            recording_shell shell;
            ui_thread_windows windows(ui, shell, shell);
            std::atomic<bool> returned{false};
            std::thread worker([&] {
                windows.set_status_text("queued");
                returned = true;
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the call is queued meanwhile
            windows.detach();
            const bool freed = wait_without_events(returned, std::chrono::seconds(5));
            // A worker still waiting is let go, so that the test ends.
            while (!returned.load()) QCoreApplication::processEvents();
            worker.join();
            QVERIFY(freed);
            QCoreApplication::processEvents(); // the worker's wake-up event, now empty
            QCOMPARE(shell.texts, QStringList{});
        }
        {
            detaching_shell shell;
            ui_thread_windows windows(ui, shell, shell);
            shell.windows = &windows;
            const std::string sent(40, 'x');
            std::atomic<bool> returned{false};
            std::thread worker([&] {
                std::string text = sent;
                windows.set_status_text(text);
                text.assign(40, 'y');
                returned = true;
            });
            QTRY_VERIFY(returned.load());
            worker.join();
            QCOMPARE(shell.texts, QStringList{QString::fromStdString(sent)});
        }
    }
};

} // namespace hop

QTEST_MAIN(hop::main_window_test)
#include "main_window_test.moc"
