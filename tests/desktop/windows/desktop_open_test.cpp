// `hopscope FILE.trc`: the desktop program's entry run in this process on the offscreen
// platform, with the file named as the command line names it. Once the event loop runs, the
// main window is looked at (its traces, its title) and closed, which ends the program.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "desktop/trace_views/trace_list_window.h"
#include "desktop/trace_views/trace_output_window.h"
#include "desktop/windows/desktop.h"
#include "desktop/windows/main_window.h"

namespace hop {
namespace {

// What the main window showed when the event loop first ran.
struct seen_t {
    bool found = false;
    bool visible = false;
    QString title;
    std::vector<std::string> lines;
    std::string first_row;
} seen;

// The start-up dialog lets events through while the window is made, and the file is read
// once it is shown: the look waits (up to 5 s) until the window is shown with a file's title.
int looks_left = 500;

void look_and_close() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<main_window*>(widget);
        if (window == nullptr) continue;
        if ((!window->isVisible() || !window->windowTitle().startsWith("Hopscope - ")) && --looks_left > 0) {
            QTimer::singleShot(10, &look_and_close);
            return;
        }
        seen.found = true;
        seen.visible = window->isVisible();
        seen.title = window->windowTitle();
        const trace_list_window& list = window->trace_list();
        for (int i = 0; i < list.line_count(); ++i) seen.lines.push_back(list.line_text(i));
        if (window->output().row_total() > 0) seen.first_row = window->output().row(0).cells[0];
        // Closing ends the program and frees its other top-level widgets, so the list copied
        // above must not be walked any further.
        window->close();
        break;
    }
    if (seen.found) return;
    // No main window yet: look again; without one at all, end the program all the same.
    if (--looks_left > 0)
        QTimer::singleShot(10, &look_and_close);
    else
        QApplication::quit();
}

// Runs when the application is made: the look comes once its event loop runs.
void schedule_look() { QMetaObject::invokeMethod(QCoreApplication::instance(), &look_and_close, Qt::QueuedConnection); }

TEST(DesktopOpen, FileFromTheCommandLineIsOpened) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("hopscope_desktop_open_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string trc = (dir / "two.trc").string();
    std::ofstream(trc) << "2 alpha 2 0 r1 10.0.0.1    3ms 16711680 Done beta 2 0 b1 10.0.0.3   45ms 16711680 Done ";
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

    qAddPreRoutine(schedule_look);
    std::string program = "hopscope";
    std::string word = trc;
    char* argv[] = {program.data(), word.data(), nullptr};
    const int status = run_desktop(2, argv, (dir / "settings.conf").string(), trc);

    EXPECT_EQ(status, 0);
    ASSERT_TRUE(seen.found);
    EXPECT_TRUE(seen.visible);
    EXPECT_EQ(seen.title, QStringLiteral("Hopscope - two.trc"));
    EXPECT_EQ(seen.lines, (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_EQ(seen.first_row, "r1"); // the first trace is shown
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace hop
