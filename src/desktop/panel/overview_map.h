#pragma once
// The overview map of the side panel: a small fixed picture of the whole world, the visible
// region of the map window outlined in yellow (two outlines when the view wraps past the east
// edge) and the mouse position marked by green cross-hair lines. The map window works out the
// marks in overview pixels and hands them in; this widget only draws them, into a kept
// picture that a paint copies.

#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <array>
#include <optional>

#include "desktop/panel/hand_over.h"
#include "map/map_layers.h"
#include "map/view_state.h"
#include "platform/drawing_surface.h"

namespace hop {

// The world picture's own size; it is stretched over the overview's client area.
inline constexpr QSize world_picture_size{156, 105};

inline constexpr colour_t overview_sea = rgb(0, 0, 0);
inline constexpr colour_t overview_coast = rgb(255, 255, 255);
inline constexpr colour_t overview_border = rgb(0, 128, 128);
inline constexpr colour_t overview_view_colour = rgb(255, 255, 0); // the visible region
inline constexpr colour_t overview_cursor_colour = rgb(0, 255, 0); // the cross-hair

// The world at size: the Low level's coastlines and boundaries, drawn flat by the map's own
// renderers with the world as wide and high as the picture, solid one-pixel lines on black.
// A level that did not load leaves its lines out.
QImage make_world_picture(const map_layers& maps, QSize size = world_picture_size);

// The picture window ("ViewMap"): a sunken frame whose client area shows the world picture
// stretched over it, then the outlines and the cross.
class overview_picture : public QFrame {
    Q_OBJECT
public:
    explicit overview_picture(QImage world, QWidget* parent = nullptr);

    // The marks in client pixels. A rectangle's left(), top(), right() and bottom() are the
    // four figures of an outline drawn from (left, top) up to but not including (right,
    // bottom); an outline with no width or height is not drawn.
    void set_marks(const std::array<QRect, 2>& view_rects, QPoint cursor);
    std::array<QRect, 2> view_rects() const { return rects_; }
    QPoint cursor() const { return cursor_; }

    // The client area (inside the frame's edge) the marks are in.
    QSize client_size() const { return contentsRect().size(); }
    // What a paint copies: the stretched world with the marks, client-sized.
    const QImage& shown_picture() const { return shown_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void compose();

    QImage world_;
    QImage shown_;
    std::array<QRect, 2> rects_{QRect(), QRect()};
    QPoint cursor_;
};

// The overview frame ("View"): a group box "View" over the whole frame with the picture
// inside it at (4, 21), width - 8 by height - 25.
class overview_map : public QWidget {
    Q_OBJECT
public:
    // The world picture made from the loaded map data (make_world_picture).
    explicit overview_map(const map_layers& maps, QWidget* parent = nullptr);
    // A world picture of the caller's.
    explicit overview_map(QImage world, QWidget* parent = nullptr);

    // The visible region, in overview pixels (map_window::overview_rects). Any thread: from
    // another thread the call is queued to the widget's.
    void set_view_rects(const std::array<QRect, 2>& rects);
    // The cross-hair, in overview pixels (map_window::overview_cursor). Any thread.
    void set_cursor(QPoint cursor);
    // Both at once. Any thread.
    void set_marks(const std::array<QRect, 2>& rects, QPoint cursor);

    // The picture's client size, which the map window scales the marks to
    // (map_window::set_overview_size).
    QSize picture_size() const { return picture_->client_size(); }
    overview_picture& picture() { return *picture_; }
    QGroupBox& group() { return *group_; }

signals:
    // The frame was resized: the picture has a new client size and the cross went to (0, 0).
    // The receiver gives the map window the size and redraws the map, which recomputes the
    // marks.
    void picture_resized(QSize client_size);
    // Internal: marks from another thread wait to be taken on the widget's own.
    void marks_pending();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct pending_marks {
        std::optional<std::array<QRect, 2>> rects;
        std::optional<QPoint> cursor;
    };
    template <class F>
    void hand_over(F&& change);
    void take_pending();

    QGroupBox* group_;
    overview_picture* picture_;
    hand_over_box<pending_marks> pending_;
};

} // namespace hop
