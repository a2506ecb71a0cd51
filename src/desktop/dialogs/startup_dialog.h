#pragma once
// The start-up dialog, shown while the main window builds itself and loads its data, and the
// start-up progress operations the loaders report through.

#include <QElapsedTimer>
#include <QPointer>

#include <functional>
#include <string_view>

#include "desktop/dialogs/picture_dialog.h"
#include "map/load_progress.h"

class QLabel;
class QProgressBar;

namespace hop {

// A title-less window centred on the screen, a client area of 299 by 164 dialog units inside a
// frame of two pixels: picture 204 down the left edge, picture 201 at (190, 10), the maker's
// notice and the version line, the stage text (first "Loading Maps....") and the progress
// bar, range 0 to 27, step 1, position 0. No control takes input.
class startup_dialog final : public picture_dialog {
    Q_OBJECT
public:
    explicit startup_dialog(QWidget* owner = nullptr);

    // The bar as the loaders see it: the position always lies in the range, as a native
    // progress bar keeps it.
    void set_range(int low, int high);
    void set_position(int position);
    void delta_position(int n);
    void set_step(int step) { step_ = step; }
    void set_stage_text(const QString& text);
    // Shows the dialog and waits (at most a second) until the window system has put it on the
    // screen and it is painted; window events are let in meanwhile, user input is not.
    void show_on_screen();

    int position() const { return position_; }
    int range_low() const { return low_; }
    int range_high() const { return high_; }
    int step() const { return step_; }

    QProgressBar* bar() const { return bar_; }        // control 5001
    QLabel* stage_text() const { return stage_; }     // control 5002
    QLabel* notice_text() const { return notice_; }   // control 8002
    QLabel* version_text() const { return version_; } // control 6002
    QLabel* side_picture() const { return side_; }    // picture 204

    // The frame's width in pixels, and where the client area (the template's origin) lies in
    // the window: inside the frame.
    static constexpr int frame_width = 2;
    // The bar is painted at most this often while the loaders step it.
    static constexpr int bar_paint_interval_ms = 20;
    static QPoint client_origin() { return {frame_width, frame_width}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void show_bar();

    QProgressBar* bar_;
    QLabel* stage_;
    QLabel* notice_;
    QLabel* version_;
    QLabel* side_;
    int low_ = 0, high_ = 27, position_ = 0, step_ = 1;
    QElapsedTimer since_events_; // since window events were last let in
    bool painted_ = false;       // a paint event has come since show_on_screen began
};

// The start-up progress operations over the start-up dialog. Between progress_open and
// progress_close (or the dialog's end by any other way) they change its bar and stage text;
// before and after, they do nothing. Runs on the user-interface thread, which is busy loading
// and returns to its event loop only when the main window is built: the bar and the stage
// text are painted every 20 ms at most, what changed in between with the next paint.
class startup_progress final : public load_progress {
public:
    using error_sink = std::function<void(std::string_view)>;

    // SHOW_ERROR shows the loaders' messages; without one they go to a message box captioned
    // "Hopscope" owned by the open dialog's owner.
    explicit startup_progress(error_sink show_error = {});
    ~startup_progress() override;
    startup_progress(const startup_progress&) = delete;
    startup_progress& operator=(const startup_progress&) = delete;

    // Creates the start-up dialog over OWNER, modeless, and shows it.
    void progress_open(QWidget* owner);
    // Ends the dialog; the operations below then do nothing.
    void progress_close();

    // Sets the bar to 27, shows TEXT as the stage, then sets the bar back to 0.
    void progress_stage(std::string_view text) override;
    // Sets the bar's range to low .. high.
    void progress_range(int low, int high) override;
    // Advances the bar by n.
    void progress_step(int n) override;
    void show_error(std::string_view text) override;

    // The open dialog; null before progress_open and once it has ended.
    startup_dialog* dialog() const { return dialog_; }

private:
    error_sink show_error_;
    QPointer<QWidget> owner_;
    QPointer<startup_dialog> dialog_;
};

} // namespace hop
