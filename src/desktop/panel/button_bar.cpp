/*
 * Draws and runs a row of icon buttons that start commands or stop running work. The constructor
 * paints each icon, connects each click to press with the button's id, and installs the bar as
 * event filter on the buttons. A press sends a command or goes to stop, which picks its target
 * from the busy state. Tooltips take their own path: the filter notes the hovered button and
 * starts a timer, whose timeout shows the text.
 */
#include "desktop/panel/button_bar.h"

#include <QEnterEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

namespace hop {

namespace {

const QColor sea(150, 200, 240);
const QColor sea_edge(20, 60, 140);
const QColor land(60, 150, 60);
const QColor route_red(200, 20, 20);

// The length is passed along because a string_view need not end in a null character.
QString from_text(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

void draw_globe(QPainter& p) {
    const QRectF ball(2.5, 2.5, 25, 25);
    p.setPen(Qt::NoPen);
    p.setBrush(sea);
    p.drawEllipse(ball);
    // Two patches of land, kept inside the ball.
    QPainterPath clip;
    clip.addEllipse(ball);
    p.save();
    // The clip must end before the outline is drawn, or the outer half of its stroke would be cut
    // off; the restore below drops it.
    p.setClipPath(clip);
    p.setBrush(land);
    p.drawEllipse(QRectF(5, 6, 10, 8));
    p.drawEllipse(QRectF(15, 14, 9, 11));
    p.restore();
    // The grid: equator, two parallels, the central meridian and two meridians either side.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(sea_edge, 1));
    p.drawLine(QPointF(2.5, 15), QPointF(27.5, 15));
    // The parallels lie 6.5 above and below the centre at 15. The ball's radius of 12.5 gives a
    // half chord of about 10.7 there, so lines from 5 to 25 end just inside the edge.
    p.drawLine(QPointF(5, 8.5), QPointF(25, 8.5));
    p.drawLine(QPointF(5, 21.5), QPointF(25, 21.5));
    p.drawLine(QPointF(15, 2.5), QPointF(15, 27.5));
    // One ellipse gives both outer meridians: 13 wide from 8.5, it crosses the equator at 8.5 and
    // 21.5.
    p.drawEllipse(QRectF(8.5, 2.5, 13, 25));
    p.setPen(QPen(sea_edge, 1.5));
    p.drawEllipse(ball);
}

void draw_flat_map(QPainter& p) {
    const QRectF map(2.5, 6.5, 25, 17);
    p.setPen(Qt::NoPen);
    p.setBrush(sea);
    p.drawRect(map);
    p.save();
    p.setClipRect(map);
    p.setBrush(land);
    p.drawEllipse(QRectF(4, 8, 8, 7)); // the Americas, roughly
    p.drawEllipse(QRectF(7, 14, 4, 8));
    p.drawEllipse(QRectF(14, 8, 11, 6)); // Eurasia
    p.drawEllipse(QRectF(15, 13, 5, 8)); // Africa
    p.drawEllipse(QRectF(22, 17, 4, 3)); // Australia
    p.restore();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(sea_edge, 1));
    // Quarters of the map's width: 25 / 4 = 6.25, so the lines fall at 2.5 + 6.25 = 8.75, then 15
    // and 21.25.
    for (double x : {8.75, 15.0, 21.25}) p.drawLine(QPointF(x, 6.5), QPointF(x, 23.5));
    for (double y : {12.0, 18.0}) p.drawLine(QPointF(2.5, y), QPointF(27.5, y));
    p.setPen(QPen(sea_edge, 1.5));
    p.drawRect(map);
}

void draw_undo(QPainter& p) {
    // A half turn from the lower right over the top to the left, ending in a head that points
    // back down to the left.
    QPainterPath arc;
    arc.moveTo(23, 24);
    arc.cubicTo(28, 14, 22, 6, 15, 6);
    arc.cubicTo(10, 6, 7.5, 9, 6.5, 13);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(sea_edge, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(arc);
    QPainterPath head;
    // The arc's end at (6.5, 13) lies inside this triangle, so the head, filled last, hides the
    // line's round cap.
    head.moveTo(1.5, 10);
    head.lineTo(12.5, 11);
    head.lineTo(5.5, 20);
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(sea_edge);
    p.drawPath(head);
}

void draw_start(QPainter& p) {
    // A short route of three hops behind a green start triangle.
    p.setPen(QPen(route_red, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Four points make the three hops. The triangle is painted after them and covers the route
    // where they overlap.
    const QPointF hops[] = {{4, 25}, {11, 19}, {7, 11}, {15, 4}};
    p.drawPolyline(hops, 4);
    p.setBrush(route_red);
    for (const QPointF& at : hops) p.drawEllipse(at, 1.5, 1.5);
    QPainterPath go;
    go.moveTo(13, 9);
    go.lineTo(28, 18);
    go.lineTo(13, 27);
    go.closeSubpath();
    p.setPen(QPen(QColor(20, 90, 20), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(40, 170, 40));
    p.drawPath(go);
}

void draw_stop(QPainter& p) {
    p.setPen(QPen(QColor(110, 0, 0), 1.5));
    p.setBrush(QColor(215, 30, 30));
    p.drawRect(QRectF(5.5, 5.5, 19, 19));
}

} // namespace

// The drawing functions use fixed coordinates and do not scale to bar_icon_size. An id without a
// drawing gives a fully transparent picture.
QPixmap bar_icon(int id) {
    QPixmap picture(bar_icon_size, bar_icon_size);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    switch (id) {
    case 0: draw_globe(p); break;
    case 1: draw_flat_map(p); break;
    case 2: draw_undo(p); break;
    case 3: draw_start(p); break;
    case 4: draw_stop(p); break;
    default: break;
    }
    return picture;
}

button_bar::button_bar(const busy_state& busy, panel_actions& actions, QWidget* parent)
    : QWidget(parent), busy_(busy), actions_(actions) {
    setObjectName(QStringLiteral("Protocol Key"));
    setCursor(Qt::ArrowCursor);

    tooltip_timer_ = new QTimer(this);
    tooltip_timer_->setSingleShot(true);
    tooltip_timer_->setInterval(bar_tooltip_delay_ms);
    connect(tooltip_timer_, &QTimer::timeout, this, [this] { show_tooltip(); });

    for (int id = 0; id < bar_button_count; ++id) {
        auto* b = new QToolButton(this);
        b->setObjectName(QStringLiteral("bar button %1").arg(id));
        b->setIcon(QIcon(bar_icon(id)));
        b->setIconSize(QSize(bar_icon_size, bar_icon_size));
        b->setAutoRaise(false);
        b->setFocusPolicy(Qt::NoFocus); // the keyboard stays with the map and the lists
        const QString tip = from_text(bar_tooltips[static_cast<std::size_t>(id)]);
        // The tooltip text is the button's for screen readers too; the bar shows it itself,
        // sooner than the application's usual tooltip delay.
        b->setToolTip(tip);
        b->setAccessibleName(tip);
        b->installEventFilter(this);
        connect(b, &QToolButton::clicked, this, [this, id] { press(id); });
        buttons_[static_cast<std::size_t>(id)] = b;
    }
}

button_bar::~button_bar() = default;

// Ids below the size of bar_commands index that table; the stop button is handled apart, and an id
// that is neither does nothing.
void button_bar::press(int id) {
    if (id >= 0 && id < static_cast<int>(bar_commands.size())) {
        actions_.send_command(bar_commands[static_cast<std::size_t>(id)]);
    } else if (id == stop_button) {
        stop();
    }
}

// One press stops one thing, the trace before the rotation. With both running, the first press
// requests the trace's stop, and a press reaches the rotation only once busy_.tracing is 0. With
// neither running, the user gets a message instead, which differs while a file is being opened.
void button_bar::stop() {
    if (busy_.tracing != 0) {
        actions_.request_stop();
    } else if (busy_.rotating != 0) {
        actions_.stop_rotation();
    } else {
        actions_.show_error(busy_.opening_file != 0 ? "Opening a file" : "Nothing to stop");
    }
}

void button_bar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (event->size().height() == 0) return;
    // Buttons keep a fixed square size whatever the bar's own size, side by side from the left:
    // button 3 starts at 3 * bar_button_size.
    for (int id = 0; id < bar_button_count; ++id)
        buttons_[static_cast<std::size_t>(id)]->setGeometry(bar_button_size * id, 0, bar_button_size, bar_button_size);
}

// Sees the buttons' events before they do. Enter and Leave are only observed and passed on, so the
// buttons still draw their hover state; ToolTip alone is swallowed, which keeps Qt from showing a
// second tooltip.
bool button_bar::eventFilter(QObject* watched, QEvent* event) {
    auto* b = qobject_cast<QToolButton*>(watched);
    if (b == nullptr || b->parent() != this) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Enter:
        hovered_ = b;
        // Starting a running timer restarts it, so moving to another button begins the full delay
        // again.
        tooltip_timer_->start();
        break;
    case QEvent::Leave:
        if (hovered_ == b) hovered_ = nullptr;
        tooltip_timer_->stop();
        QToolTip::hideText();
        break;
    case QEvent::ToolTip:
        // Already shown, or about to be, by the bar.
        return true;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void button_bar::show_tooltip() {
    // Leaving a button clears hovered_, so there may be nothing to show a text for.
    if (hovered_ == nullptr) return;
    // The middle of the button's lower edge, in the screen coordinates that showText expects.
    const QPoint below = hovered_->mapToGlobal(QPoint(hovered_->width() / 2, hovered_->height()));
    QToolTip::showText(below, hovered_->toolTip(), hovered_);
}

} // namespace hop
