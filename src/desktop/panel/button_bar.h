#pragma once
// The button bar of the side panel: five picture buttons in a row, each with a tooltip. Four
// stand for menu commands (Globe, Flat Map, Undo, Start Trace) and go through the main
// window's command dispatch with its guards; the fifth, Stop, stops whatever runs.

#include <QPixmap>
#include <QWidget>

#include <array>
#include <string_view>

#include "commands/command_ids.h"
#include "tracing/busy_state.h"

class QTimer;
class QToolButton;

namespace hop {

// What the side panel asks of the main window. All calls on the UI thread.
class panel_actions {
public:
    virtual ~panel_actions() = default;
    // Runs menu command `id` as the menu would, guards included.
    virtual void send_command(int id) = 0;
    // Asks the running trace to stop after its current probe.
    virtual void request_stop() = 0;
    // Ends the automatic rotation of the globe and restores the menu.
    virtual void stop_rotation() = 0;
    // A message box captioned "Hopscope" with an OK button; returns once it is closed.
    virtual void show_error(std::string_view text) = 0;
};

inline constexpr int bar_button_count = 5;
inline constexpr int bar_button_size = 36; // pixels, square, one beside the other
inline constexpr int bar_icon_size = 30;   // pixels, square
inline constexpr int bar_tooltip_delay_ms = 5;
// The commands of buttons 0 to 3 (Globe, Flat Map, Undo, Start Trace).
inline constexpr std::array<int, 4> bar_commands = {command_id::globe, command_id::flat_map, command_id::undo,
                                                    command_id::start_trace};
inline constexpr std::array<std::string_view, bar_button_count> bar_tooltips = {"Globe Mode", "Flat Map Mode", "Undo",
                                                                                "Start Trace", "Stop"};
inline constexpr int stop_button = 4;

// The picture of button `id` (0 to 4: globe, flat map, undo arrow, start of a route, stop
// square), drawn at bar_icon_size pixels on a transparent ground. Resource numbers 302 to
// 306 name the same pictures.
QPixmap bar_icon(int id);

class button_bar : public QWidget {
    Q_OBJECT
public:
    // `view` (the busy flags) and `actions` must outlive the bar.
    button_bar(const busy_state& busy, panel_actions& actions, QWidget* parent = nullptr);
    ~button_bar() override;

    // Button `id`, 0 to 4.
    QToolButton* button(int id) const { return buttons_.at(static_cast<std::size_t>(id)); }
    // What pressing button `id` does.
    void press(int id);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void stop();
    void show_tooltip();

    const busy_state& busy_;
    panel_actions& actions_;
    std::array<QToolButton*, bar_button_count> buttons_{};
    // Shows the tooltip of the button under the pointer a moment after it came there.
    QTimer* tooltip_timer_ = nullptr;
    QToolButton* hovered_ = nullptr;
};

} // namespace hop
