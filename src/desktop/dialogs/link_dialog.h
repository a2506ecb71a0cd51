#pragma once
// A picture dialog run modally over the main window and closed by OK, by Cancel (Escape or
// the close box), or by a button that first opens a section of the installed help in the
// browser.

#include "desktop/dialogs/browser.h"
#include "desktop/dialogs/picture_dialog.h"

namespace hop {

class link_dialog : public picture_dialog {
    Q_OBJECT
public:
    QPushButton* ok_button() const { return ok_; }   // control 1
    QPushButton* web_button() const { return web_; } // the button that opens the address

protected:
    // BROWSER opens the address; without one, the desktop's browser over OWNER. The other
    // arguments are picture_dialog's.
    link_dialog(QWidget* owner, web_browser* browser, const QString& title, int width, int height, int picture,
                QPoint picture_at);

    // The buttons, placed in dialog units. The web button opens the help at SECTION (an anchor
    // of its page; empty for its top), then ends the dialog with RESULT (whether or not the
    // browser could be started).
    void add_ok_button(int left, int top, int width, int height);
    void add_web_button(const QString& text, int left, int top, int width, int height, const char* section, int result);

private:
    web_browser* browser_;
    QPushButton* ok_ = nullptr;
    QPushButton* web_ = nullptr;
};

} // namespace hop
