#include "shell/dialogs/about_box.h"

#include <QLabel>
#include <QPushButton>

#include "shell/dialogs/maker.h"

namespace hop {

about_box::about_box(QWidget* owner, web_browser* browser)
    : picture_dialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint,
                     279, 221, 201, QPoint(80, 20)),
      browser_(browser) {
    setWindowTitle(QStringLiteral("About Hopscope"));
    ok_ = add_button(QStringLiteral("OK"), 70, 189, 50, 15);
    ok_->setDefault(true);
    side_ = add_static_picture(204, 0, 24);
    notice_ = add_text(QString::fromUtf8(maker_notice), 158, 39, 114, 8);
    // As wide as the notice above it (the template's 78 units clip an address of twenty
    // characters in today's fonts).
    contact_ = add_text(QString::fromUtf8(maker_contact_address), 158, 55, 114, 8);
    version_ = add_text(QString::fromUtf8(version_line), 158, 70, 72, 8);
    visit_ = add_button(QStringLiteral("Visit Quillon"), 163, 188, 65, 15);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(visit_, &QPushButton::clicked, this, &about_box::visit);
}

void about_box::visit() {
    // The box closes whether or not the browser could be started.
    if (browser_) open_in_browser(maker_web_address, *browser_);
    else open_in_browser(maker_web_address, parentWidget());
    done(visited);
}

void show_about(QWidget* main_window) {
    about_box box(main_window);
    box.exec();
}

} // namespace hop
