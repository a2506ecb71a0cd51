#include "desktop/windows/desktop.h"

#include <QApplication>
#include <QScreen>

#include <cstdlib>
#include <memory>

#include "desktop/settings.h"
#include "desktop/windows/main_window.h"

namespace hop {

namespace {

bool set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

} // namespace

bool display_available() { return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM"); }

int run_desktop(int argc, char** argv, const std::string& config_file, const std::string& open_file) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Hopscope"));
    // Ties the windows to hopscope.desktop, so docks and task bars show its name and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("hopscope"));

    const QString file = settings_file_path(QString::fromStdString(config_file));
    auto view = std::make_unique<desktop_state>();
    settings_t settings;
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QSize screen = primary != nullptr ? primary->availableSize() : QSize(1024, 768);
    // A stored window size may take up to all the screens together, not more.
    const QSize total = primary != nullptr ? primary->virtualSize() : screen;
    report_settings(
        load_settings(file, *view, settings, {screen.width(), screen.height(), total.width(), total.height()}), file,
        false);

    int status = 0;
    {
        main_window window(*view, settings, file);
        if (!window.map_loaded()) return window.program_end_status();
        window.show();
        // Opened once the window is shown, so its message box has the window as owner.
        if (!open_file.empty()) window.open_file_from_command_line(QString::fromLocal8Bit(open_file.c_str()));
        status = QApplication::exec();
    }
    return status;
}

} // namespace hop
