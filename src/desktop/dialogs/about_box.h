#pragma once
// The about box, "About Hopscope": the program's pictures, the maker's notice, contact
// address and the version, the attribution of the IP data, OK and "Visit Quillon".

#include "desktop/dialogs/link_dialog.h"

namespace hop {

class about_box final : public link_dialog {
    Q_OBJECT
public:
    // What exec() returns when "Visit Quillon" closed the box.
    static constexpr int visited = 6007;

    // BROWSER opens the maker's page; without one, the desktop's browser over OWNER.
    explicit about_box(QWidget* owner, web_browser* browser = nullptr);

    QLabel* notice_text() const { return notice_; }   // control 8002
    QLabel* contact_text() const { return contact_; } // control 8003
    QLabel* version_text() const { return version_; } // control 6002
    QLabel* side_picture() const { return side_; }    // picture 204
    QLabel* data_credit() const { return credit_; }   // ours: the IP data's attribution

private:
    QLabel* notice_;
    QLabel* contact_;
    QLabel* version_;
    QLabel* side_;
    QLabel* credit_;
};

// The About command: runs the about box modally over the main window.
void show_about(QWidget* main_window);

} // namespace hop
