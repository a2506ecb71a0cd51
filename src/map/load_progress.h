#pragma once
// What the data loaders report while the program starts: the start-up dialog's stage text
// and progress bar, and messages for the user.

#include <string_view>

namespace hop {

class load_progress {
public:
    virtual ~load_progress() = default;
    // Shows a stage text and restarts the bar.
    virtual void progress_stage(std::string_view text) = 0;
    // Sets the bar's range to low .. high.
    virtual void progress_range(int low, int high) = 0;
    // Advances the bar by n.
    virtual void progress_step(int n) = 0;
    // A message box captioned "Hopscope" with an OK button; returns once it is closed.
    virtual void show_error(std::string_view text) = 0;
};

// Reports nothing.
class silent_load_progress final : public load_progress {
public:
    void progress_stage(std::string_view) override {}
    void progress_range(int, int) override {}
    void progress_step(int) override {}
    void show_error(std::string_view) override {}
};

} // namespace hop
