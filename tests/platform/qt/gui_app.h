#pragma once
// One offscreen GUI application for the tests of this binary: text needs a font system,
// which needs a QGuiApplication (but no display).

#include <QGuiApplication>

namespace hop::test {

inline void ensure_gui_app() {
    if (QGuiApplication::instance() != nullptr) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "test_platform_qt";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
}

} // namespace hop::test
