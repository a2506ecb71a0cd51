// The floor of the start-up benchmark: a QApplication showing an empty QWidget of the map
// window's size, ending at its first paint.

#include <QApplication>
#include <QWidget>

#include "first_paint.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(hop::bench::window_width, hop::bench::window_height);
    hop::bench::quit_at_first_paint quit(window);
    window.show();
    const int status = app.exec();
    std::printf("resident %ld kB, peak %ld kB\n", hop::bench::status_kb("VmRSS"), hop::bench::status_kb("VmHWM"));
    return status;
}
