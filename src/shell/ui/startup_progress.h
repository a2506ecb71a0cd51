#pragma once
// The start-up progress operations: a small modeless dialog with a bar and a stage text that
// the loaders report through while the main window builds its children. Closed, the
// operations do nothing.

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>
#include <string_view>

#include "map/load_progress.h"

class QLabel;
class QProgressBar;
class QWidget;

namespace hop {

// The bar's range when the dialog opens, and the position progress_stage shows for a moment
// before it starts the bar again.
inline constexpr int startup_bar_high = 27;

class startup_progress final : public load_progress {
public:
    // `show_error` shows the loaders' messages (the main window's message box).
    explicit startup_progress(std::function<void(std::string_view)> show_error);
    ~startup_progress() override;
    startup_progress(const startup_progress&) = delete;
    startup_progress& operator=(const startup_progress&) = delete;

    // Opens the dialog over `owner`: range 0 to 27, position 0, no stage text yet.
    void progress_open(QWidget* owner);
    // Closes it; the operations below then do nothing.
    void progress_close();
    bool is_open() const { return dialog_ != nullptr; }

    // Sets the bar to 27, shows `text`, then sets the bar back to 0.
    void progress_stage(std::string_view text) override;
    void progress_range(int low, int high) override;
    void progress_step(int n) override;
    void show_error(std::string_view text) override;

    // What the dialog shows (empty and 0 when closed).
    QString stage_text() const;
    int bar_value() const;
    int bar_maximum() const;

private:
    // Lets the dialog show what changed before the next, possibly long, stage.
    void show_now();

    std::function<void(std::string_view)> show_error_;
    QPointer<QDialog> dialog_;
    QProgressBar* bar_ = nullptr;
    QLabel* stage_ = nullptr;
};

} // namespace hop
