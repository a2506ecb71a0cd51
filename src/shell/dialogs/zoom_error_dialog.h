#pragma once
// The "Zoom Error" dialog: the maps needed for a deeper zoom are missing; OK, or "Get Maps"
// to fetch them from the maker's download page.

#include "shell/dialogs/browser.h"
#include "shell/dialogs/picture_dialog.h"

namespace hop {

class zoom_error_dialog final : public picture_dialog {
    Q_OBJECT
public:
    // What exec() returns when "Get Maps" closed the dialog.
    static constexpr int get_maps = 4001;

    // BROWSER opens the download page; without one, the desktop's browser over OWNER.
    explicit zoom_error_dialog(QWidget* owner, web_browser* browser = nullptr);

    QPushButton* ok_button() const { return ok_; }             // control 1
    QPushButton* get_maps_button() const { return get_maps_; } // control 4001
    QLabel* heading_text() const { return heading_; }
    QLabel* detail_text() const { return detail_; }            // control 8001

private:
    void fetch();

    web_browser* browser_;
    QPushButton* ok_;
    QPushButton* get_maps_;
    QLabel* heading_;
    QLabel* detail_;
};

// Runs the dialog modally over the main window; the zoom stays cut back whatever is chosen.
void show_zoom_error(QWidget* main_window);

} // namespace hop
