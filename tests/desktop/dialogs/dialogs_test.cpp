// The information dialogs driven through their real widgets, offscreen: texts, places and
// buttons; the start-up progress operations; the pictures; the browser and the help.

#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <memory>
#include <string>
#include <vector>

#include "desktop/dialogs/about_box.h"
#include "desktop/dialogs/browser.h"
#include "desktop/dialogs/maker.h"
#include "desktop/dialogs/startup_dialog.h"
#include "desktop/dialogs/zoom_error_dialog.h"

using namespace hop;

namespace {

// A browser that records what it was asked; FOUND and STARTS say how it answers.
class recording_browser final : public web_browser {
public:
    // By default the browser is there and starts; a test switches off the part it wants to fail.
    bool found = true, starts = true;
    // Holds every address a start was asked for, in order, including those whose start then
    // failed.
    std::vector<QUrl> started;
    QStringList messages;

    bool find_browser() override { return found; }
    // The address is noted before the answer is given, so a refused start still counts as one
    // call. The row "browser does not start" relies on that with its start_calls of 1.
    bool start_browser(const QUrl& address) override {
        started.push_back(address);
        return starts;
    }
    void show_error(const QString& text) override { messages << text; }
};

// Receives the addresses QDesktopServices hands to the handler of a scheme.
class url_catcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // QDesktopServices calls this by its name, given as the string "open", so it has to stay a
    // slot of a Q_OBJECT class and keep that name.
    void open(const QUrl& url) { urls << url; }
};

// Whether TEXT, drawn with LABEL's font, alignment and wrapping, fits inside the label.
bool fits(const QLabel* label) {
    // Wrapping is not part of a label's alignment, so its flag is added by hand. The trial
    // rectangle has the label's width but a height of 10000, so wrapped lines are measured in full
    // and not cut off at the label's own height.
    const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
    const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 10000), flags, label->text());
    // The width counts even with wrapping on, because a single word longer than the label cannot
    // be broken and sticks out.
    return needed.width() <= label->width() && needed.height() <= label->height();
}

// Sets an environment variable for the test's length.
class env_override {
public:
    // The old state is read in the initialisers, before the body changes anything. Only the
    // pointer to the name is kept, so the name must outlive the object, as a string literal does.
    env_override(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        // A null value removes the variable, which differs from setting it to an empty text. The
        // browser tests pass QByteArray() to run without $BROWSER.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    // had_ keeps a variable that was not set apart from one set to an empty value, so the end of
    // the scope restores the exact former state, also when a check returns early.
    ~env_override() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

} // namespace

Q_DECLARE_METATYPE(QRect)

class dialogs_test : public QObject {
    Q_OBJECT
private slots:
    // QtTest pairs a test with its rows by name: pictures_data() fills the table and pictures()
    // runs once per row. The tests run in the order of their declaration here.
    void pictures_data();
    void pictures();
    void program_icon_sizes();

    void dialog_frames_data();
    void dialog_frames();
    void dialog_controls_data();
    void dialog_controls();
    void buttons_of_one_height_are_one_height();

    void startup_progress_before_open_and_after_close();
    void startup_stage_sets_27_then_0();
    void startup_range_and_step();
    void startup_bar_paints_at_most_every_20_ms();
    void startup_dialog_opens_painted_once();
    void startup_dialog_ended_elsewhere();
    void startup_errors_reach_the_sink();

    void web_buttons_data();
    void web_buttons();
    void about_help_through_the_browser_variable();
    void browser_variable_commands();

    void open_in_browser_messages_data();
    void open_in_browser_messages();
    void desktop_browser_missing_and_found();

    void help_page_found();
};

// --- Pictures. ---

void dialogs_test::pictures_data() {
    // The number is the one dialog_picture() looks the picture up by, and the size is in pixels.
    QTest::addColumn<int>("resource");
    QTest::addColumn<QSize>("size");
    QTest::newRow("201 start-up and about") << 201 << QSize(142, 150);
    QTest::newRow("203 zoom error") << 203 << QSize(262, 132);
    QTest::newRow("204 side strip") << 204 << QSize(64, 266);
}

void dialogs_test::pictures() {
    QFETCH(int, resource);
    QFETCH(QSize, size);
    const QImage image = dialog_picture(resource);
    QVERIFY2(!image.isNull(), "the picture is not among the resources");
    QCOMPARE(image.size(), size);
    // The format is checked before the pixels are read, because pixelIndex() below has a meaning
    // only for images with a colour table.
    QCOMPARE(image.format(), QImage::Format_Indexed8);
    QCOMPARE(image.colorCount(), 256);
    // A drawn picture, not a blank or a few flat colours: many of the table's entries are used.
    QSet<int> used;
    // Collects the table index of every pixel; the set keeps each index once, however many pixels
    // share it.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) used.insert(image.pixelIndex(x, y));
    // More than 128 means over half of the 256 table entries occur in the picture.
    QVERIFY2(used.size() > 128, qPrintable(QString::number(used.size()) + " entries used"));
}

void dialogs_test::program_icon_sizes() {
    const QIcon icon = program_icon();
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        // QIcon may return a smaller pixmap than asked for when it has no picture large enough, so
        // the size check also shows that each size up to 256 can be served.
        const QImage image = icon.pixmap(QSize(size, size)).toImage();
        QCOMPARE(image.size(), QSize(size, size));
        // Round: the corners are clear, the middle is solid.
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(image.pixel(size / 2, size / 2)), 255);
    }
}

// --- The start-up dialog. ---

void dialogs_test::startup_progress_before_open_and_after_close() {
    // Calls made while no dialog is open are dropped, not kept for later: the 0 to 5 range and the
    // 3 steps asked for here leave no trace once the dialog opens.
    startup_progress progress;
    progress.progress_stage("ignored");
    progress.progress_range(0, 5);
    progress.progress_step(3);
    QVERIFY(progress.dialog() == nullptr);

    QWidget owner;
    progress.progress_open(&owner);
    startup_dialog* dialog = progress.dialog();
    QVERIFY(dialog != nullptr);
    QVERIFY(dialog->isVisible());
    // On the screen already, although no event loop has run: the loading that follows keeps
    // the thread from its event loop until the main window is built.
    QVERIFY(dialog->windowHandle() != nullptr && dialog->windowHandle()->isExposed());
    // What the dialog starts with, whatever was asked before it opened.
    QCOMPARE(dialog->stage_text()->text(), QStringLiteral("Loading Maps...."));
    // These are the dialog's own starting values, 0 to 27 in steps of 1, and not the range of 5
    // requested earlier.
    QCOMPARE(dialog->range_low(), 0);
    QCOMPARE(dialog->range_high(), 27);
    QCOMPARE(dialog->step(), 1);
    QCOMPARE(dialog->position(), 0);
    QCOMPARE(dialog->bar()->maximum(), 27);

    // A QPointer turns null when its object is destroyed. Finding it null right after
    // progress_close() shows that the dialog is deleted within the call, not later by an event
    // loop.
    QPointer<startup_dialog> watch(dialog);
    progress.progress_close();
    QVERIFY(watch.isNull());
    QVERIFY(progress.dialog() == nullptr);
    // The progress object outlives its dialog, so late calls must find that there is none and do
    // nothing, without opening a new one.
    progress.progress_stage("after close");
    progress.progress_range(0, 9);
    progress.progress_step(1);
    QVERIFY(progress.dialog() == nullptr);
}

void dialogs_test::startup_stage_sets_27_then_0() {
    QWidget owner;
    startup_progress progress;
    progress.progress_open(&owner);
    startup_dialog* dialog = progress.dialog();
    // The range of 100 and the position of 40 differ from both 27 and 0, so each of the two jumps
    // changes the value. QProgressBar emits valueChanged only on a change.
    progress.progress_range(0, 100);
    progress.progress_step(40);
    QCOMPARE(dialog->bar()->value(), 40);

    // The bar passes through 27 while the old text still shows, then stands at 0 under the new.
    std::vector<std::pair<int, QString>> seen;
    // The signal is handled at once, so each entry pairs a bar value with the stage text of that
    // very moment. That makes the order of the bar and text changes visible.
    connect(dialog->bar(), &QProgressBar::valueChanged, dialog,
            [&](int v) { seen.emplace_back(v, dialog->stage_text()->text()); });
    progress.progress_stage("Loading hosts cache");
    const std::vector<std::pair<int, QString>> expected{{27, QStringLiteral("Loading Maps....")},
                                                        {0, QStringLiteral("Loading hosts cache")}};
    QCOMPARE(seen, expected);
    QCOMPARE(dialog->position(), 0);
    // A new stage resets the position but keeps the range, so a caller that needs another range
    // sets it separately.
    QCOMPARE(dialog->range_high(), 100);
}

void dialogs_test::startup_range_and_step() {
    QWidget owner;
    startup_progress progress;
    progress.progress_open(&owner);
    startup_dialog* dialog = progress.dialog();

    progress.progress_range(0, 16);
    QCOMPARE(dialog->bar()->minimum(), 0);
    QCOMPARE(dialog->bar()->maximum(), 16);
    // Steps add up from the current position: five steps of 1 from 0 give 5.
    for (int i = 0; i < 5; ++i) progress.progress_step(1);
    QCOMPARE(dialog->position(), 5);
    QCOMPARE(dialog->bar()->value(), 5);
    // A step past the end stops at the end, as does a smaller range under the position.
    progress.progress_step(100);
    // 5 + 100 would be 105, and the position is held at the range's end, 16.
    QCOMPARE(dialog->bar()->value(), 16);
    // The position is 16 and the new end 10, so the change of range alone pulls the position back
    // to 10.
    progress.progress_range(0, 10);
    QCOMPARE(dialog->position(), 10);
    QCOMPARE(dialog->bar()->value(), 10);
    // A stage in a range shorter than 27 stands at its end meanwhile, then at 0.
    progress.progress_stage("Loading cities information");
    // In this range 27 is out of reach, so the passing stop is at 10 before the position returns
    // to 0.
    QCOMPARE(dialog->position(), 0);
    // An empty range (a cache file of a few bytes) shows an empty bar, not a busy one.
    progress.progress_range(0, 0);
    progress.progress_step(1);
    QCOMPARE(dialog->position(), 0);
    // QProgressBar shows a busy animation when its minimum and maximum are both 0. The bar
    // therefore needs a real range of its own, while the dialog's position stays at 0.
    QVERIFY(dialog->bar()->maximum() > dialog->bar()->minimum());
    QCOMPARE(dialog->bar()->value(), dialog->bar()->minimum());
}

namespace {
// Counts the paint events of a widget.
class paint_counter final : public QObject {
public:
    int paints = 0;
    // Returning false lets the event go on to the widget, so counting does not stop the painting.
    // Only events of the widget it is installed on arrive here; its children get their own.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};
} // namespace

// Thousands of steps paint the bar once per 20 ms they take (and once more), not once each;
// the last position is painted with the next window events. Stage texts in quick turn too.
void dialogs_test::startup_bar_paints_at_most_every_20_ms() {
    QWidget owner;
    startup_progress progress;
    progress.progress_open(&owner);
    startup_dialog* dialog = progress.dialog();
    progress.progress_range(0, 5000);
    // Delivers the paints still waiting from the opening and the new range, so that the counter
    // starts from a quiet bar.
    QCoreApplication::processEvents();
    // Lets a full interval pass since the last paint, so a step in the loop may paint straight
    // away.
    QTest::qWait(startup_dialog::bar_paint_interval_ms + 5);
    paint_counter counter;
    dialog->bar()->installEventFilter(&counter);
    QElapsedTimer clock;
    clock.start();
    // No event loop runs between the steps, so the paints counted here are made from within
    // progress_step() itself.
    for (int i = 0; i < 5000; ++i) progress.progress_step(1);
    const qint64 took = clock.elapsed();
    // The whole intervals in the elapsed time, plus two for the paints at either end. With an
    // interval of 20 ms, 45 ms allow 45 / 20 + 2 = 4 paints for 5000 steps.
    QVERIFY2(counter.paints <= took / startup_dialog::bar_paint_interval_ms + 2,
             qPrintable(QStringLiteral("%1 paints in %2 ms").arg(counter.paints).arg(took)));
    QVERIFY(counter.paints >= 1);
    const int before = counter.paints;
    // Qt merges the updates that are waiting for a widget, so one pass through the events adds
    // exactly one paint, and that one shows the final position.
    QCoreApplication::processEvents();
    QCOMPARE(counter.paints, before + 1);
    QCOMPARE(dialog->bar()->value(), 5000);
    dialog->bar()->removeEventFilter(&counter);

    // Stage texts in quick turn likewise; the last one is the one shown.
    QTest::qWait(startup_dialog::bar_paint_interval_ms + 5);
    paint_counter stage_paints;
    dialog->stage_text()->installEventFilter(&stage_paints);
    clock.restart();
    // The two texts alternate, so every call really changes the label. The last i is 199, which is
    // odd, so "Loading hosts cache" must remain.
    for (int i = 0; i < 200; ++i) progress.progress_stage(i % 2 ? "Loading hosts cache" : "Loading update cache");
    const qint64 stages_took = clock.elapsed();
    QVERIFY2(stage_paints.paints <= stages_took / startup_dialog::bar_paint_interval_ms + 2,
             qPrintable(QStringLiteral("%1 paints in %2 ms").arg(stage_paints.paints).arg(stages_took)));
    QCoreApplication::processEvents();
    QCOMPARE(dialog->stage_text()->text(), QStringLiteral("Loading hosts cache"));
    dialog->stage_text()->removeEventFilter(&stage_paints);
}

// Opening puts the dialog on the screen painted, and painted once: a second paint of the
// whole dialog would cost the start-up as much again.
void dialogs_test::startup_dialog_opens_painted_once() {
    QWidget owner;
    // The dialog is built directly and not through startup_progress, because progress_open() shows
    // it at once and the counter has to be installed before the first paint.
    startup_dialog dialog(&owner);
    paint_counter counter;
    dialog.installEventFilter(&counter);
    dialog.show_on_screen();
    QVERIFY(dialog.windowHandle() != nullptr && dialog.windowHandle()->isExposed());
    // The filter sits on the dialog alone, so this counts the paints of its own surface and not
    // those of its labels and its bar.
    QCOMPARE(counter.paints, 1);
    dialog.removeEventFilter(&counter);
}

void dialogs_test::startup_dialog_ended_elsewhere() {
    // Held by pointer so that the owner can be destroyed in the middle of the test, while the
    // progress object lives on.
    auto owner = std::make_unique<QWidget>();
    startup_progress progress;
    progress.progress_open(owner.get());
    QVERIFY(progress.dialog() != nullptr);
    owner.reset(); // takes its child dialog with it
    // Qt deletes children with their parent, so the dialog is gone without progress_close(). The
    // progress object has to notice this and must not hold on to a dangling pointer.
    QVERIFY(progress.dialog() == nullptr);
    progress.progress_stage("Allocating Resources...");
    progress.progress_step(4);
    // Closing after the owner took the dialog must not delete it a second time.
    progress.progress_close();
}

void dialogs_test::startup_errors_reach_the_sink() {
    QStringList shown;
    // The sink gets a string_view, which need not end in a zero byte, so the text is built from
    // pointer and length.
    startup_progress progress(
        [&](std::string_view text) { shown << QString::fromUtf8(text.data(), qsizetype(text.size())); });
    QWidget owner;
    progress.progress_open(&owner);
    // The message goes to the function handed to the constructor, once and unchanged, while the
    // dialog is open.
    progress.show_error("Wrong data in file maps/map.cil.4.256");
    QCOMPARE(shown, QStringList{QStringLiteral("Wrong data in file maps/map.cil.4.256")});
}

// --- The about box and the Zoom Error dialog. ---

namespace {

// Every kind but "about" gives the Zoom Error dialog. The layout tests pass a null browser, which
// does for them since they never press a button; a browser that is passed must outlive the dialog.
std::unique_ptr<link_dialog> make_link_dialog(const QString& kind, web_browser* browser) {
    if (kind == "about") return std::make_unique<about_box>(nullptr, browser);
    return std::make_unique<zoom_error_dialog>(nullptr, browser);
}

// The control NAME of a dialog, through the dialog's own accessors.
QWidget* control(QDialog& dialog, const QString& name) {
    // A name the dialog's kind does not have falls through to the next cast and ends at null
    // below.
    if (auto* d = qobject_cast<startup_dialog*>(&dialog)) {
        if (name == "bar") return d->bar();
        if (name == "stage") return d->stage_text();
        if (name == "notice") return d->notice_text();
        if (name == "version") return d->version_text();
        if (name == "side") return d->side_picture();
    }
    // link_dialog is the common base of the about box and the Zoom Error dialog, so ok and web are
    // answered here for both, and the other names go on to the casts for each dialog.
    if (auto* d = qobject_cast<link_dialog*>(&dialog)) {
        if (name == "ok") return d->ok_button();
        if (name == "web") return d->web_button();
    }
    if (auto* d = qobject_cast<about_box*>(&dialog)) {
        if (name == "notice") return d->notice_text();
        if (name == "contact") return d->contact_text();
        if (name == "version") return d->version_text();
        if (name == "side") return d->side_picture();
    }
    if (auto* d = qobject_cast<zoom_error_dialog*>(&dialog)) {
        if (name == "heading") return d->heading_text();
        if (name == "detail") return d->detail_text();
    }
    // dialog_controls() checks for this null, so a misspelt name in a row fails there with a clear
    // message.
    return nullptr;
}

} // namespace

// Sizes are in pixels, worked out from the units in the row names. For the start-up dialog 299 * 6
// / 4 = 448.5 gives 449 and 164 * 13 / 8 = 266.5 gives 267; the frame adds 2 pixels on each side,
// which makes 453 by 271.
void dialogs_test::dialog_frames_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QPoint>("picture_at");
    QTest::addColumn<QString>("default_button");
    // Dialog units to pixels: x * 6 / 4 and y * 13 / 8, rounded.
    // The start-up dialog's client area lies inside its 2-pixel frame.
    QTest::newRow("start-up 299 by 164") << "startup"
                                         << "" << QSize(453, 271) << QSize(142, 150) << QPoint(190, 10) << "";
    // 279 * 6 / 4 = 418.5 gives 419 and 221 * 13 / 8 = 359.125 gives 359, with no frame to add.
    QTest::newRow("about 279 by 221") << "about"
                                      << "About Hopscope" << QSize(419, 359) << QSize(142, 150) << QPoint(80, 20)
                                      << "ok";
    QTest::newRow("Zoom Error 201 by 170")
        << "zoom"
        << "Zoom Error" << QSize(302, 276) << QSize(262, 132) << QPoint(13, 10) << "web";
}

void dialogs_test::dialog_frames() {
    QFETCH(QString, kind);
    QFETCH(QString, title);
    QFETCH(QSize, size);
    QFETCH(QSize, picture);
    QFETCH(QPoint, picture_at);
    QFETCH(QString, default_button);
    std::unique_ptr<picture_dialog> dialog;
    if (kind == "startup")
        dialog = std::make_unique<startup_dialog>();
    else
        dialog = make_link_dialog(kind, nullptr);
    QCOMPARE(dialog->windowTitle(), title);
    QCOMPARE(dialog->size(), size);
    // Equal minimum and maximum sizes keep the user and the layout from resizing the dialog, whose
    // controls stand at fixed pixel places.
    QCOMPARE(dialog->minimumSize(), size);
    QCOMPARE(dialog->maximumSize(), size);
    QCOMPARE(dialog->picture().size(), picture);
    QCOMPARE(dialog->picture_place(), picture_at);
    if (kind == "startup") {
        QVERIFY(dialog->windowFlags() & Qt::FramelessWindowHint);
        // Nothing in it takes input, and nothing covers the frame.
        const QRect client = dialog->rect().adjusted(2, 2, -2, -2);
        // findChildren also returns children of children, and all of them must refuse the Tab
        // focus.
        for (QWidget* child : dialog->findChildren<QWidget*>()) {
            QCOMPARE(child->focusPolicy() & Qt::TabFocus, 0);
            // A widget's geometry is relative to its parent, so only direct children can be
            // compared with the dialog's client area.
            if (child->parentWidget() == dialog.get())
                QVERIFY2(client.contains(child->geometry()), qPrintable(child->objectName()));
        }
        // The frame's light top-left edge shows along the whole left side, beside picture 204.
        const QImage shown = dialog->grab().toImage();
        const QColor light = dialog->palette().color(QPalette::Light);
        // Column 0 belongs to the frame, as picture 204 begins at x = 2. The three heights test it
        // near the top, in the middle and near the bottom of the 271 pixels.
        for (int y : {10, 100, 250}) QCOMPARE(shown.pixelColor(0, y).rgb(), light.rgb());
    } else {
        // Exactly one button may be the default, so the other is checked for not being it. Enter
        // therefore means OK in the about box but Get Maps in Zoom Error.
        for (const QString& button : {QStringLiteral("ok"), QStringLiteral("web")})
            QCOMPARE(qobject_cast<QPushButton*>(control(*dialog, button))->isDefault(), button == default_button);
    }
}

// place is the control's rectangle in pixels inside the dialog. An empty text marks a control
// without one: for a picture label the picture's size is checked instead, and for the bar just the
// place.
void dialogs_test::dialog_controls_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRect>("place");
    QTest::newRow("start-up 5001 bar") << "startup"
                                       << "bar"
                                       << "" << QRect(94, 217, 326, 20);
    QTest::newRow("start-up 5002 stage") << "startup"
                                         << "stage"
                                         << "Loading Maps...." << QRect(106, 191, 180, 13);
    QTest::newRow("start-up 8002 notice") << "startup"
                                          << "notice"
                                          << "Made by Quillon Software" << QRect(125, 171, 168, 13);
    QTest::newRow("start-up 6002 version") << "startup"
                                           << "version"
                                           << "Version " HOPSCOPE_PROJECT_VERSION << QRect(302, 171, 96, 13);
    // Starts at (2, 2), right inside the frame, and ends at 2 + 266 = 268, within the client area
    // that reaches to 271 - 2 = 269.
    QTest::newRow("start-up picture 204") << "startup"
                                          << "side"
                                          << "" << QRect(2, 2, 64, 266);
    // From the unit position (70, 189): 70 * 6 / 4 = 105 and 189 * 13 / 8 = 307.125, rounded to
    // 307.
    QTest::newRow("about 1 OK") << "about"
                                << "ok"
                                << "OK" << QRect(105, 307, 75, 24);
    // From the unit position (163, 188): 244.5 gives 245 and 305.5 gives 306. One unit higher than
    // OK, it stands one pixel higher.
    QTest::newRow("about 6007 Help") << "about"
                                     << "web"
                                     << "Help" << QRect(245, 306, 98, 24);
    QTest::newRow("about 8002 notice") << "about"
                                       << "notice"
                                       << "Made by Quillon Software" << QRect(237, 63, 171, 13);
    QTest::newRow("about 8003 contact") << "about"
                                        << "contact"
                                        << "mail@quillon.example" << QRect(237, 89, 171, 13);
    QTest::newRow("about 6002 version") << "about"
                                        << "version"
                                        << "Version " HOPSCOPE_PROJECT_VERSION << QRect(237, 114, 108, 13);
    QTest::newRow("about picture 204") << "about"
                                       << "side"
                                       << "" << QRect(0, 39, 64, 266);
    QTest::newRow("Zoom Error 1 OK") << "zoom"
                                     << "ok"
                                     << "OK" << QRect(63, 242, 75, 23);
    QTest::newRow("Zoom Error 4001 Get Maps") << "zoom"
                                              << "web"
                                              << "Get Maps" << QRect(162, 242, 75, 23);
    QTest::newRow("Zoom Error heading") << "zoom"
                                        << "heading"
                                        << "Missing maps containing required detail." << QRect(26, 180, 251, 16);
    QTest::newRow("Zoom Error 8001 detail")
        << "zoom"
        << "detail"
        << "Hopscope is missing the high detail maps required for this zoom level." << QRect(26, 198, 251, 31);
}

void dialogs_test::dialog_controls() {
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QRect, place);
    std::unique_ptr<picture_dialog> dialog;
    if (kind == "startup")
        dialog = std::make_unique<startup_dialog>();
    else
        dialog = make_link_dialog(kind, nullptr);
    QWidget* widget = control(*dialog, name);
    QVERIFY(widget != nullptr);
    // The dialog is never shown here, so the controls must have their places as soon as it is
    // constructed.
    QCOMPARE(widget->geometry(), place);
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        // The bar is neither a button nor a label, so it passes through this chain with its place
        // as the only thing checked.
        QCOMPARE(button->text(), text);
    } else if (auto* label = qobject_cast<QLabel*>(widget); label && !text.isEmpty()) {
        QCOMPARE(label->text(), text);
        // Geometry and text can both be right while the text is still cut off, for instance after
        // a longer wording or with a wider font.
        QVERIFY2(fits(label), qPrintable(text + " does not fit its place"));
        // Centring is required of the Zoom Error texts and of the start-up version line; for other
        // labels nothing is said about alignment.
        if (kind == "zoom" || (name == "version" && kind == "startup")) QVERIFY(label->alignment() & Qt::AlignHCenter);
    } else if (label) {
        QCOMPARE(label->pixmap().size(), QSize(64, 266)); // picture 204 at its own size
    }
}

// The about box's OK (70, 189) and Help (163, 188) are both 15 units tall: their
// heights in pixels do not depend on where they stand.
void dialogs_test::buttons_of_one_height_are_one_height() {
    // The height has to be rounded by itself. Rounding top and bottom edges instead would give OK
    // 332 - 307 = 25 pixels but Help 330 - 306 = 24, from the unit edges 189 to 204 and 188 to
    // 203.
    const std::unique_ptr<picture_dialog> about = make_link_dialog("about", nullptr);
    QCOMPARE(control(*about, "ok")->height(), control(*about, "web")->height());
    QCOMPARE(control(*about, "ok")->height(), 24); // 15 units of 1.625 pixels, rounded
}

void dialogs_test::web_buttons_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("browser_found");
    QTest::addColumn<QString>("opened");
    // The buttons open the installed help: the about box its top, Get Maps its section on the
    // map files.
    const std::optional<QString> page = find_help_page();
    // The expected addresses are built from the page found on this machine, so without a page
    // there are no rows to build.
    QVERIFY(page.has_value());
    const QString maker = QUrl::fromLocalFile(*page).toString();
    // Get Maps opens the same page as Help, with the fragment leading to the section on maps.
    const QString maps = maker + QStringLiteral("#maps");
    QTest::newRow("about OK") << "about"
                              << "ok" << int(QDialog::Accepted) << true << "";
    QTest::newRow("about Enter takes the default OK") << "about"
                                                      << "enter" << int(QDialog::Accepted) << true << "";
    QTest::newRow("about Escape opens nothing") << "about"
                                                << "escape" << int(QDialog::Rejected) << true << "";
    QTest::newRow("about Help") << "about"
                                << "web" << about_box::visited << true << maker;
    // The result tells which button was pressed, not whether a page was opened, so it is visited
    // even though nothing starts.
    QTest::newRow("about Help, no browser: closes all the same") << "about"
                                                                 << "web" << about_box::visited << false << "";
    QTest::newRow("Zoom Error OK") << "zoom"
                                   << "ok" << int(QDialog::Accepted) << true << "";
    QTest::newRow("Zoom Error Escape") << "zoom"
                                       << "escape" << int(QDialog::Rejected) << true << "";
    QTest::newRow("Zoom Error Get Maps") << "zoom"
                                         << "web" << zoom_error_dialog::get_maps << true << maps;
    QTest::newRow("Zoom Error Enter takes the default Get Maps")
        << "zoom"
        << "enter" << zoom_error_dialog::get_maps << true << maps;
    QTest::newRow("Zoom Error Get Maps, no browser") << "zoom"
                                                     << "web" << zoom_error_dialog::get_maps << false << "";
}

void dialogs_test::web_buttons() {
    QFETCH(QString, kind);
    QFETCH(QString, action);
    QFETCH(int, result);
    QFETCH(bool, browser_found);
    QFETCH(QString, opened);
    // Declared before the dialog, which keeps a pointer to it, so it is destroyed after the
    // dialog.
    recording_browser browser;
    browser.found = browser_found;
    std::unique_ptr<link_dialog> dialog = make_link_dialog(kind, &browser);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    // The spy has to be connected before the click or key, since the dialog finishes during that
    // very call.
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    if (action == "ok")
        QTest::mouseClick(dialog->ok_button(), Qt::LeftButton);
    else if (action == "web")
        QTest::mouseClick(dialog->web_button(), Qt::LeftButton);
    else
        QTest::keyClick(dialog.get(), action == "enter" ? Qt::Key_Return : Qt::Key_Escape);
    // One count rules out that a button ends the dialog twice, once by its own action and once by
    // a general accept.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(dialog->result(), result);
    QVERIFY(!dialog->isVisible());
    // An empty opened means that no address may reach the browser at all, not that an empty one
    // does.
    QCOMPARE(browser.started, opened.isEmpty() ? std::vector<QUrl>{} : std::vector<QUrl>{QUrl(opened)});
    // Enter leads to the browser only in the Zoom Error dialog, where Get Maps is the default
    // button. In the about box it is OK, so a missing browser goes unmentioned there.
    const bool tried = action == "web" || (kind == "zoom" && action == "enter");
    // Without a browser the message names the help's file to read instead.
    const QString unread = QStringLiteral("No web browser to load help. See ") + *find_help_page();
    QCOMPARE(browser.messages, tried && !browser_found ? QStringList{unread} : QStringList{});
}

// A browser command that writes its arguments to a file beside it, one a line.
QString recording_browser_command(const QTemporaryDir& dir) {
    // The path is absolute because the temporary directory's is, so the script can be started
    // without a search on the PATH.
    const QString path = QDir(dir.path()).filePath(QStringLiteral("browser"));
    QFile script(path);
    // An empty path reports the failure, and the caller checks for it before using the command.
    if (!script.open(QIODevice::WriteOnly)) return {};
    // $0 is the script's own path, so the output lands in browser.args beside it. The script names
    // its shell by full path and needs no other program, so it also works while the PATH points to
    // an empty directory.
    script.write("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$0.args\"\n");
    script.close();
    // A freshly written file is not executable, and without the owner's execute right the command
    // could not be started.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// The command runs as a separate process, so its output file is polled for up to 100 * 50 ms = 5
// seconds. If the file never appears, opening it fails and the empty list makes the caller's
// comparison fail.
QStringList wait_for_arguments(const QString& command) {
    QFile args(command + QStringLiteral(".args"));
    for (int i = 0; i < 100 && !args.exists(); ++i) QTest::qWait(50);
    QTest::qWait(50); // the script has opened the file; let it finish its lines
    if (!args.open(QIODevice::ReadOnly)) return {};
    // The last line ends in a newline too, which would leave an empty last entry. Skipping empty
    // parts removes it, and would hide an empty argument as well.
    return QString::fromLocal8Bit(args.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void dialogs_test::about_help_through_the_browser_variable() {
    // The desktop's own browser with $BROWSER set and no xdg-open on the PATH: the help's
    // local page reaches the command $BROWSER names, with the address in place of %s.
    QTemporaryDir dir, empty;
    const QString command = recording_browser_command(dir);
    QVERIFY(!command.isEmpty());
    env_override browser_env("BROWSER", (command + QStringLiteral(" --new-window %s")).toLocal8Bit());
    // Points the PATH at an empty directory, so that no installed xdg-open can be found and take
    // the address instead.
    env_override no_path("PATH", empty.path().toLocal8Bit());
    {
        about_box box(nullptr);
        box.show();
        QTest::mouseClick(box.web_button(), Qt::LeftButton);
        // The box already has its result when the click returns; it does not wait for the browser,
        // whose arguments are collected after the box is gone.
        QCOMPARE(box.result(), about_box::visited);
    }
    const std::optional<QString> page = find_help_page();
    QVERIFY(page.has_value());
    QCOMPARE(wait_for_arguments(command),
             (QStringList{QStringLiteral("--new-window"), QUrl::fromLocalFile(*page).toString(QUrl::FullyEncoded)}));
}

void dialogs_test::browser_variable_commands() {
    // The address contains a colon itself, and $BROWSER separates its commands by colons. The text
    // therefore has to be split before the address is put in, or the address would be torn apart.
    const QString url = QStringLiteral("file:///usr/share/hopscope/help/index.html#maps");
    const struct {
        const char* what;
        const char* variable;
        std::vector<browser_command> commands;
    } rows[] = {
        {"unset", "", {}},
        {"a program: the address is its last argument", "firefox", {{"firefox", {url}}}},
        {"%s stands for the address", "firefox --new-tab %s", {{"firefox", {"--new-tab", url}}}},
        {"%% is a percent sign", "w3m -o x=100%% %s", {{"w3m", {"-o", "x=100%", url}}}},
        {"a list: each in turn", "lynx:/usr/bin/links %s:", {{"lynx", {url}}, {"/usr/bin/links", {url}}}},
        // Words are split on spaces only and no shell reads them: quotes and ; are plain text.
        {"no shell", "sh -c 'rm;%s'", {{"sh", {"-c", "'rm;" + url + "'"}}}},
    };
    // Whole lists are compared, so the order of the commands counts, and the colon that ends the
    // "lynx" row must not yield an empty extra command. On failure the row's first text says which
    // one it was.
    for (const auto& row : rows)
        QVERIFY2(browser_commands(QString::fromUtf8(row.variable), url) == row.commands, row.what);
}

// --- The browser. ---

void dialogs_test::open_in_browser_messages_data() {
    QTest::addColumn<bool>("found");
    QTest::addColumn<bool>("starts");
    QTest::addColumn<int>("start_calls");
    QTest::addColumn<QString>("message");
    // Both messages name the installed help to read instead.
    const QString help = *find_help_page();
    // starts is true here and yet no call is expected: without a browser, a start is not even
    // tried.
    QTest::newRow("no browser: first message, nothing started")
        << false << true << 0 << QStringLiteral("No web browser to load help. See ") + help;
    // One call is made and refused, and the message differs from the first so that the two causes
    // can be told apart.
    QTest::newRow("browser does not start: second message")
        << true << false << 1 << QStringLiteral("The web browser could not be started to load help. See ") + help;
    QTest::newRow("browser starts: no message") << true << true << 1 << QString();
}

void dialogs_test::open_in_browser_messages() {
    QFETCH(bool, found);
    QFETCH(bool, starts);
    QFETCH(int, start_calls);
    QFETCH(QString, message);
    recording_browser browser;
    browser.found = found;
    browser.starts = starts;
    open_in_browser("https://quillon.example/a?b=1", browser);
    QCOMPARE(int(browser.started.size()), start_calls);
    // front() on an empty vector is undefined, hence the condition. The address must arrive whole,
    // with its query part.
    if (start_calls) QCOMPARE(browser.started.front(), QUrl(QStringLiteral("https://quillon.example/a?b=1")));
    QCOMPARE(browser.messages, message.isEmpty() ? QStringList{} : QStringList{message});
}

void dialogs_test::desktop_browser_missing_and_found() {
    url_catcher catcher;
    // With a handler set for this scheme, QDesktopServices passes such addresses to the catcher
    // and not to the desktop, so the test opens no real browser.
    QDesktopServices::setUrlHandler(QStringLiteral("hoptest"), &catcher, "open");
    QTemporaryDir empty;
    QStringList shown;
    // Messages go to the function given here, so they can be compared and no message box blocks
    // the test.
    desktop_browser browser(nullptr, [&](const QString& text) { shown << text; });
    {
        // Neither $BROWSER nor xdg-open: the first message, and the address goes nowhere.
        env_override no_browser("BROWSER", QByteArray());
        env_override no_path("PATH", empty.path().toLocal8Bit());
        open_in_browser("hoptest://maps/high", browser);
        QCOMPARE(shown, QStringList{QStringLiteral("No web browser to load help. See ") + *find_help_page()});
        // The check for a browser comes first: although the handler could take the address, it
        // must not be handed over.
        QVERIFY(catcher.urls.isEmpty());
    }
    {
        // An opener on the PATH: the address reaches it.
        QFile opener(QDir(empty.path()).filePath(QStringLiteral("xdg-open")));
        QVERIFY(opener.open(QIODevice::WriteOnly));
        // The script does nothing with an address. Its presence on the PATH is what counts as a
        // browser here, while the address itself arrives through the handler.
        opener.write("#!/bin/sh\nexit 0\n");
        opener.close();
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The overrides of the block above ended with it, so both variables are set again.
        env_override no_browser("BROWSER", QByteArray());
        env_override path("PATH", empty.path().toLocal8Bit());
        // The first block left its message in the list, which would otherwise fail the comparison
        // below.
        shown.clear();
        open_in_browser("hoptest://maps/high", browser);
        QCOMPARE(shown, QStringList{});
        QCOMPARE(catcher.urls, QList<QUrl>{QUrl(QStringLiteral("hoptest://maps/high"))});
    }
    // The handler is registered for the whole program while the catcher is local to this function,
    // so it has to be removed before the catcher is destroyed.
    QDesktopServices::unsetUrlHandler(QStringLiteral("hoptest"));
}

// --- The help. ---

void dialogs_test::help_page_found() {
    // A file name that is found nowhere gives an empty optional, not a path that does not exist.
    QCOMPARE(find_help_page("Other.hlp"), std::optional<QString>{});

    // Without help in the data directory, the source tree's help is found.
    QTemporaryDir data;
    QVERIFY(QDir(data.path()).mkpath(QStringLiteral("maps")));
    // Stays in force to the end of the test, so both searches below see the same data directory,
    // first without and then with a help folder.
    env_override data_env("HOPSCOPE_DATA_DIR", data.path().toLocal8Bit());
    const std::optional<QString> source = find_help_page();
    QVERIFY(source.has_value());
    QVERIFY2(source->endsWith(QStringLiteral("resources/help/index.html")), qPrintable(*source));
    QFile page(*source);
    QVERIFY(page.open(QIODevice::ReadOnly));
    // Reading the title shows that the path leads to the real help page and not just to some file
    // of that name.
    QVERIFY(page.readAll().contains("<title>Hopscope Help</title>"));

    // The data directory's help comes first, and show_help opens it in the browser.
    QVERIFY(QDir(data.path()).mkpath(QStringLiteral("help")));
    const QString own = QDir(data.path()).filePath(QStringLiteral("help/index.html"));
    QFile file(own);
    // Creating the file empty is enough, since the page is found by its presence and not by its
    // content.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QCOMPARE(find_help_page(help_file_name), std::optional<QString>(QFileInfo(own).absoluteFilePath()));
    recording_browser browser;
    show_help(browser);
    // Exactly one address, the data directory's page without a fragment, so the help opens at its
    // top.
    QCOMPARE(browser.started, std::vector<QUrl>{QUrl::fromLocalFile(QFileInfo(own).absoluteFilePath())});
    QVERIFY(browser.messages.isEmpty());
}

QTEST_MAIN(dialogs_test)
#include "dialogs_test.moc"
