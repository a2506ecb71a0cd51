/*
 * Adds to a picture dialog its title and two kinds of closing button. Derived classes call the add
 * functions; until then the matching getters return null.
 */
#include "desktop/dialogs/link_dialog.h"

#include <QPushButton>

namespace hop {

link_dialog::link_dialog(QWidget* owner, web_browser* browser, const QString& title, int width, int height, int picture,
                         QPoint picture_at)
    : picture_dialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint,
                     width, height, picture, picture_at),
      browser_(browser) {
    setWindowTitle(title);
}

void link_dialog::add_ok_button(int left, int top, int width, int height) {
    ok_ = add_button(QStringLiteral("OK"), left, top, width, height);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
}

void link_dialog::add_web_button(const QString& text, int left, int top, int width, int height, const char* section,
                                 int result) {
    web_ = add_button(text, left, top, width, height);
    // The lambda copies the pointer and not the characters, so the section's text must live as
    // long as the button, as a string literal does.
    connect(web_, &QPushButton::clicked, this, [this, section, result] {
        if (browser_)
            show_help(*browser_, section);
        else
            show_help(parentWidget(), section);
        // exec returns this result to the caller.
        done(result);
    });
}

} // namespace hop
