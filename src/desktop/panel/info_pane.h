#pragma once
// The information pane of the side panel: three framed groups with the number of traces and
// the zoom, the geographic position of the view's centre, and the position under the mouse.
// Every text is drawn into a kept picture, info_picture, which a paint only copies.
//
// The texts themselves are plain functions of the view, so they are checked without a window.
// Texts are UTF-8; the degree sign is the one the location texts use.

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <array>
#include <optional>
#include <string>

#include "base/shared_int.h"
#include "desktop/panel/hand_over.h"
#include "map/geometry.h"
#include "map/view_state.h"

class QGroupBox;

namespace hop {

// ---- The pane's texts ----

inline constexpr const char* traces_label = "# Traces : ";
inline constexpr const char* zoom_label = "Current Zoom : ";
inline constexpr std::array<const char*, 3> info_group_titles{"Information", "View Centre", "Mouse Coordinates"};

// " %d": the number of traces.
std::string trace_count_text(int trace_count);
// " %d:1": the zoom.
std::string zoom_text(int zoom);
// " %5.2f° %c, %5.2f° %c   ": latitude, then longitude, as magnitudes with their letters.
std::string view_centre_text(const degrees_t& centre);
// "%5.2f° %c, %5.2f° %c   ": the position under the mouse.
std::string mouse_position_text(const degrees_t& position);
// "  -     ° %c,     -   ° %c  ": no position under the mouse. A letter of 0 (none known yet)
// leaves its place empty.
std::string no_position_text(char north_south, char east_west);

// The geographic position of the centre of the visible window: (visible_width / 2 + view_left,
// visible_height / 2 + view_top) in world units. A centre past the east edge (a window that
// wraps, or the turned globe) is carried back by W. Before the world has a size, 0.00 N, 0.00 E.
degrees_t view_centre(const view_t& view);
// The geographic position under a map-window client pixel: none beyond the globe's limb (or
// before the view has a size); on the flat map always one.
std::optional<degrees_t> mouse_degrees(int x, int y, const view_t& view);

// Remembers the letters of the last position shown, so the dashes keep them.
class mouse_line {
public:
    // The text for a position or for none, remembering the letters of a position.
    std::string text(const std::optional<degrees_t>& position);
    char north_south() const { return north_south_; }
    char east_west() const { return east_west_; }

private:
    char north_south_ = 0; // none before the first position
    char east_west_ = 0;
};

// ---- Layout ----

// Where the pane's groups and texts go for a client width w and the two line heights (a
// font's character height plus its external leading).
struct info_layout {
    info_layout(int w, int big_line, int small_line);
    std::array<QRect, 3> groups; // "Information", "View Centre", "Mouse Coordinates"
    int label_x;                 // right edge of the labels: w / 2 + 10
    int value_x;                 // left edge of the values: w / 2 + 5
    int count_y;                 // the trace count's row
    int zoom_y;                  // the zoom's row
    int centre_x, centre_y;      // the view centre, centred at centre_x
    int mouse_x, mouse_y;        // the mouse line, centred at mouse_x
    int view_band_bottom;        // show_view_info erases the picture from the top to here
    QRect mouse_band;            // the mouse line's erased band: x 5 to w - 5, one small line high
};

// ---- The pane ----

// A font of the face whose cell (ascent plus descent) is the largest that fits cell_height.
QFont cell_font(const QString& face, int cell_height, bool underline = false);

class info_pane : public QWidget {
    Q_OBJECT
public:
    // The smallest info_picture: the panel's width by 200. It grows with the pane, so that the
    // mouse line, which lies below 200 with these fonts, survives a repaint.
    static constexpr int picture_width = 205;
    static constexpr int picture_height = 200;
    // Room kept left of the widest label, inside the group's frame.
    static constexpr int label_margin = 4;

    // Reads the view, its world size, and the trace count (the trace store's), which both
    // outlive the pane.
    info_pane(const shared_view& view, const shared_int& trace_count, QWidget* parent = nullptr);

    // Redraws the trace count, the zoom and the view centre into info_picture and has the pane
    // repainted. Any thread: from another thread the call is carried out on the pane's thread
    // (the values are read there), and the calls a worker makes faster than that are merged.
    void show_view_info();
    // Redraws the mouse line for a point in map-window client pixels. Any thread, likewise.
    void show_mouse_position(QPoint client_point);
    // Draws the placeholder mouse line "  -     ° N,     -   ° E  " (the letters kept for the
    // dashes are left as they were). Any thread, likewise.
    void clear_mouse_position();

    // What the pane shows, for tests and for the side panel.
    const QImage& info_picture() const { return picture_; }
    int big_line() const { return big_line_; }
    int small_line() const { return small_line_; }
    info_layout layout() const { return info_layout(width(), big_line_, small_line_); }
    QString shown_trace_count() const { return shown_count_; }
    QString shown_zoom() const { return shown_zoom_; }
    QString shown_centre() const { return shown_centre_; }
    QString shown_mouse() const { return shown_mouse_; }
    QGroupBox* group(int i) const { return groups_[static_cast<std::size_t>(i)]; }
    // The values as a screen reader finds them: one accessible text each over its line of the
    // pane, named "Traces", "Zoom", "View centre" and "Mouse position", its value the text
    // shown without the blanks around it ("no position" for the dashes).
    static constexpr std::array<const char*, 4> value_names{"Traces", "Zoom", "View centre", "Mouse position"};
    QWidget* value_widget(int i) const { return values_[static_cast<std::size_t>(i)]; }

signals:
    // Internal: calls from another thread wait to be carried out on the pane's own.
    void calls_pending();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The calls not yet carried out: the view read-out, and the last mouse-line request (a
    // point, or the placeholder).
    struct pending_calls {
        enum class mouse_call { none, placeholder, point };
        bool view_info = false;
        mouse_call mouse = mouse_call::none;
        QPoint point; // of mouse_call::point
    };
    enum class anchor { left, right, centre };
    template <class F>
    void hand_over(F&& call);
    void take_pending();
    void draw_view_info();
    void draw_text(const QString& text, int x, int y, anchor a);
    void draw_mouse_line(const QString& text);
    void fit_picture();

    const shared_view& view_;
    const shared_int& trace_count_;
    QFont big_font_, small_font_;
    int big_line_ = 0, small_line_ = 0;
    QImage picture_;
    std::array<QGroupBox*, 3> groups_{};
    std::array<QWidget*, 4> values_{};
    void set_value(std::size_t i, const QString& shown);
    mouse_line mouse_;
    QString shown_count_, shown_zoom_, shown_centre_, shown_mouse_;
    hand_over_box<pending_calls> pending_;
};

} // namespace hop
