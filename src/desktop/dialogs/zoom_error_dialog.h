#pragma once
// The "Zoom Error" dialog: the maps needed for a deeper zoom are missing; OK, or "Get Maps"
// to fetch them from the maker's download page.

#include "desktop/dialogs/link_dialog.h"

namespace hop {

class zoom_error_dialog final : public link_dialog {
    Q_OBJECT
public:
    // What exec() returns when "Get Maps" closed the dialog.
    static constexpr int get_maps = 4001;

    // BROWSER opens the download page; without one, the desktop's browser over OWNER.
    explicit zoom_error_dialog(QWidget* owner, web_browser* browser = nullptr);

    QLabel* heading_text() const { return heading_; }
    QLabel* detail_text() const { return detail_; } // control 8001

private:
    QLabel* heading_;
    QLabel* detail_;
};

// Runs the dialog modally over the main window; the zoom stays cut back whatever is chosen.
void show_zoom_error(QWidget* main_window);

} // namespace hop
