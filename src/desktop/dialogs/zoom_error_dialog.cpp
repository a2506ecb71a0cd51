#include "desktop/dialogs/zoom_error_dialog.h"

#include <QLabel>
#include <QPushButton>

#include "desktop/dialogs/maker.h"

namespace hop {

zoom_error_dialog::zoom_error_dialog(QWidget* owner, web_browser* browser)
    : link_dialog(owner, browser, QStringLiteral("Zoom Error"), 201, 170, 203, QPoint(13, 10)) {
    add_ok_button(42, 149, 50, 14);
    ok_button()->setAutoDefault(false);
    add_web_button(QStringLiteral("Get Maps"), 108, 149, 50, 14, maps_help_section, get_maps);
    web_button()->setDefault(true);
    // Both texts are centred in boxes 167 units wide (the template's are 147 and 88): the
    // heading is a little wider than 147 units in today's 8-point fonts, and the sentence
    // below needs two full lines.
    heading_ = add_text(QStringLiteral("Missing maps containing required detail."), 17, 111, 167, 10,
                        Qt::AlignHCenter | Qt::AlignTop);
    detail_ = add_text(QStringLiteral("Hopscope is missing the high detail maps required for this zoom level."), 17,
                       122, 167, 19, Qt::AlignHCenter | Qt::AlignTop);
}

void show_zoom_error(QWidget* main_window) {
    zoom_error_dialog dialog(main_window);
    dialog.exec();
}

} // namespace hop
