#include "desktop/dialogs/about_box.h"

#include <QLabel>
#include <QPushButton>

#include "desktop/dialogs/maker.h"

namespace hop {

about_box::about_box(QWidget* owner, web_browser* browser)
    : link_dialog(owner, browser, QStringLiteral("About Hopscope"), 279, 221, 201, QPoint(80, 20)) {
    add_ok_button(70, 189, 50, 15);
    ok_button()->setDefault(true);
    side_ = add_static_picture(204, 0, 24);
    notice_ = add_text(QString::fromUtf8(maker_notice), 158, 39, 114, 8);
    // As wide as the notice above it (the template's 78 units clip an address of twenty
    // characters in today's fonts).
    contact_ = add_text(QString::fromUtf8(maker_contact_address), 158, 55, 114, 8);
    version_ = add_text(QString::fromUtf8(version_line), 158, 70, 72, 8);
    // The GeoIP and AS data the program is installed with are under CC BY 4.0, which asks
    // for this credit wherever they are used.
    credit_ = add_text(QString::fromUtf8(ip_data_credit), 158, 88, 114, 40);
    credit_->setWordWrap(true);
    add_web_button(QStringLiteral("Help"), 163, 188, 65, 15, about_help_section, visited);
}

void show_about(QWidget* main_window) {
    about_box box(main_window);
    box.exec();
}

} // namespace hop
