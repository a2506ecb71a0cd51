#include "desktop/panel/info_pane.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QGroupBox>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QThread>

#include <algorithm>
#include <charconv>
#include <utility>

#include "location/location_text.h"
#include "render/map_render.h"

namespace hop {

namespace {

// "%5.2f" of a magnitude, whatever the process locale (Qt sets it from the environment, and a
// decimal comma would break the read-out).
void append_fixed(std::string& out, double value, std::size_t width) {
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
    if (ec != std::errc{}) end = buf;
    const std::size_t n = static_cast<std::size_t>(end - buf);
    if (n < width) out.append(width - n, ' ');
    out.append(buf, n);
}

// "%5.2f° %c, %5.2f° %c   "
std::string position_text(const degrees_t& d) {
    std::string out;
    append_fixed(out, d.latitude, 5);
    out += degree_sign;
    out += ' ';
    out += d.north_south;
    out += ", ";
    append_fixed(out, d.longitude, 5);
    out += degree_sign;
    out += ' ';
    out += d.east_west;
    out += "   ";
    return out;
}

} // namespace

// The texts are built by appending: GCC 12 warns falsely (its bug 105329) about
// `"literal" + std::string` once optimised.
std::string trace_count_text(int trace_count) {
    std::string out = " ";
    out += std::to_string(trace_count);
    return out;
}

std::string zoom_text(int zoom) {
    std::string out = " ";
    out += std::to_string(zoom);
    out += ":1";
    return out;
}

std::string view_centre_text(const degrees_t& centre) {
    std::string out = " ";
    out += position_text(centre);
    return out;
}

std::string mouse_position_text(const degrees_t& position) { return position_text(position); }

std::string no_position_text(char north_south, char east_west) {
    std::string out = "  -     ";
    out += degree_sign;
    out += ' ';
    if (north_south != 0) out += north_south;
    out += ",     -   ";
    out += degree_sign;
    out += ' ';
    if (east_west != 0) out += east_west;
    out += "  ";
    return out;
}

degrees_t view_centre(const view_t& view) {
    if (view.world_width <= 0 || view.world_height <= 0) return {};
    double cx = view.visible_width / 2.0 + view.view_left;
    const double cy = view.visible_height / 2.0 + view.view_top;
    // The window's right part lies west of the seam when it wraps; its centre may too.
    if (cx > view.world_width) cx -= view.world_width;
    return world_to_degrees(cx, cy, view);
}

std::optional<degrees_t> mouse_degrees(int x, int y, const view_t& view) {
    if (view.world_width <= 0 || view.world_height <= 0) return std::nullopt;
    std::int32_t px = x, py = y;
    if (view.globe_mode != 0 && globe_to_world(px, py, view) == 0) return std::nullopt;
    // The flat map covers W by H pixels from the top-left corner; a larger window shows only
    // background beyond, where there is no place to tell (it would read past the poles).
    if (view.globe_mode == 0 && inside_canvas(px, py, px, py, view) == 0) return std::nullopt;
    canvas_to_world(px, py, view);
    return world_to_degrees(px, py, view);
}

std::string mouse_line::text(const std::optional<degrees_t>& position) {
    if (!position) return no_position_text(north_south_, east_west_);
    north_south_ = position->north_south;
    east_west_ = position->east_west;
    return mouse_position_text(*position);
}

info_layout::info_layout(int w, int big_line, int small_line) {
    const int b = big_line, s = small_line;
    const int centre_top = 3 * s + 2 * b + s;
    groups = {QRect(0, 0, w, 3 * s + 2 * b), QRect(0, centre_top, w, 4 * s), QRect(0, centre_top + 5 * s, w, 4 * s)};
    label_x = w / 2 + 10;
    value_x = w / 2 + 5;
    count_y = b + 5;
    zoom_y = b + 5 + 2 * s;
    centre_x = w / 2 + 5;
    centre_y = b + 5 + 7 * s;
    mouse_x = w / 2;
    mouse_y = b + 5 + 12 * s;
    view_band_bottom = 8 * s + b + 5;
    mouse_band = QRect(5, mouse_y, std::max(0, w - 10), s);
}

QFont cell_font(const QString& face, int cell_height, bool underline) {
    QFont f(face);
    f.setStyleHint(QFont::SansSerif);
    f.setUnderline(underline);
    int size = std::max(cell_height, 1);
    for (; size > 1; --size) {
        f.setPixelSize(size);
        if (QFontMetrics(f).height() <= cell_height) break;
    }
    f.setPixelSize(size);
    return f;
}

namespace {

int line_height(const QFont& font) {
    const QFontMetrics m(font);
    return m.height() + std::max(0, m.leading());
}

// The font narrowed (never widened) until text fits in room pixels. The labels end 10 pixels
// right of the middle; a face broader than Arial (the usual stand-in on Linux is) would push
// "Current Zoom : " out past the pane's left edge. The line height stays as it is.
QFont narrowed_to_fit(QFont font, const QString& text, int room) {
    font.setStretch(100);
    const int full = QFontMetrics(font).horizontalAdvance(text);
    if (full <= room || full <= 0 || room <= 0) return font;
    int stretch = std::max(50, 100 * room / full);
    for (; stretch > 50; --stretch) {
        font.setStretch(stretch);
        if (QFontMetrics(font).horizontalAdvance(text) <= room) break;
    }
    font.setStretch(stretch);
    return font;
}

// A value of the pane as a screen reader finds it: a static text whose name is the value's
// and whose value is the text shown. The widget draws nothing and lets the mouse through; the
// pane's picture shows the text under it.
class info_value final : public QWidget {
public:
    info_value(const char* name, QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAccessibleName(QString::fromLatin1(name));
    }
    void set_value(const QString& value) {
        if (value == value_) return;
        value_ = value;
        QAccessibleValueChangeEvent change(this, value_);
        QAccessible::updateAccessibility(&change);
    }
    const QString& value() const { return value_; }

private:
    QString value_;
};

class info_value_accessible final : public QAccessibleWidget {
public:
    explicit info_value_accessible(info_value* w) : QAccessibleWidget(w, QAccessible::StaticText) {}
    QString text(QAccessible::Text t) const override {
        const auto* w = static_cast<const info_value*>(widget());
        if (t == QAccessible::Value) return w->value();
        // Read as one: the name, then the value ("View centre 23.76° S, 49.39° E").
        if (t == QAccessible::Description) return w->accessibleName() + QLatin1Char(' ') + w->value();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* info_value_factory(const QString&, QObject* object) {
    if (auto* w = dynamic_cast<info_value*>(object)) return new info_value_accessible(w);
    return nullptr;
}

} // namespace

info_pane::info_pane(const shared_view& view, const shared_int& trace_count, QWidget* parent)
    : QWidget(parent), view_(view), trace_count_(trace_count), big_font_(cell_font(QStringLiteral("Arial"), 20, true)),
      small_font_(cell_font(QStringLiteral("Arial"), 15)), big_line_(line_height(big_font_)),
      small_line_(line_height(small_font_)), picture_(picture_width, picture_height, QImage::Format_RGB32) {
    // The pane's whole client area is copied from the picture.
    setAttribute(Qt::WA_OpaquePaintEvent);
    picture_.fill(palette().color(QPalette::Window));
    for (std::size_t i = 0; i < groups_.size(); ++i)
        groups_[i] = new QGroupBox(QString::fromLatin1(info_group_titles[i]), this);
    static const bool factory_installed = [] {
        QAccessible::installFactory(info_value_factory);
        return true;
    }();
    (void)factory_installed;
    for (std::size_t i = 0; i < values_.size(); ++i) values_[i] = new info_value(value_names[i], this);
    connect(this, &info_pane::calls_pending, this, &info_pane::take_pending, Qt::QueuedConnection);
}

// The picture has the screen's device pixels (its texts sharp on a high-density screen) and is
// drawn into in the pane's own pixels.
void info_pane::fit_picture() {
    const int w = std::max(picture_width, width());
    const int h = std::max(picture_height, height());
    const qreal ratio = std::max<qreal>(1.0, devicePixelRatioF());
    if (picture_.size() != QSize(w, h) * ratio || picture_.devicePixelRatio() != ratio) {
        picture_ = QImage(QSize(w, h) * ratio, QImage::Format_RGB32);
        picture_.setDevicePixelRatio(ratio);
    }
    // The texts of the old width stood elsewhere; they are all drawn again after a resize.
    picture_.fill(palette().color(QPalette::Window));
}

void info_pane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (width() == 0 || height() == 0) return;
    fit_picture();
    const info_layout l = layout();
    small_font_ = narrowed_to_fit(small_font_, QString::fromLatin1(zoom_label), l.label_x - label_margin);
    for (std::size_t i = 0; i < groups_.size(); ++i) groups_[i]->setGeometry(l.groups[i]);
    const std::array<int, 4> rows{l.count_y, l.zoom_y, l.centre_y, l.mouse_y};
    for (std::size_t i = 0; i < values_.size(); ++i) {
        values_[i]->setGeometry(5, rows[i], std::max(0, width() - 10), small_line_);
        values_[i]->raise();
    }
    clear_mouse_position();
    show_view_info();
}

// The labels were drawn into the picture with the values (draw_view_info): a paint only copies
// it. Drawing them again on every paint would lay smoothed text over itself until it looks bold.
void info_pane::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QRect r = event->rect();
    const qreal ratio = picture_.devicePixelRatio();
    p.drawImage(QRectF(r), picture_, QRectF(r.x() * ratio, r.y() * ratio, r.width() * ratio, r.height() * ratio));
}

void info_pane::draw_text(const QString& text, int x, int y, anchor a) {
    QPainter p(&picture_);
    p.setFont(small_font_);
    p.setPen(Qt::black);
    const QFontMetrics m(small_font_);
    // Measured with its blanks, which are part of the text's width.
    const int advance = m.horizontalAdvance(text);
    const int left = a == anchor::left ? x : (a == anchor::right ? x - advance : x - advance / 2);
    p.drawText(left, y + m.ascent(), text);
}

void info_pane::show_view_info() {
    hand_over([](pending_calls& p) { p.view_info = true; });
}

void info_pane::show_mouse_position(QPoint client_point) {
    hand_over([client_point](pending_calls& p) {
        p.mouse = pending_calls::mouse_call::point;
        p.point = client_point;
    });
}

void info_pane::clear_mouse_position() {
    hand_over([](pending_calls& p) { p.mouse = pending_calls::mouse_call::placeholder; });
}

// From another thread the calls wait in pending_ for the pane's own thread; on that thread they
// are carried out at once, after whatever a worker left before them.
template <class F>
void info_pane::hand_over(F&& call) {
    const bool wake = pending_.leave(std::forward<F>(call));
    if (QThread::currentThread() == thread())
        take_pending();
    else if (wake)
        emit calls_pending();
}

void info_pane::take_pending() {
    const pending_calls p = pending_.take();
    if (p.view_info) draw_view_info();
    if (p.mouse == pending_calls::mouse_call::placeholder) {
        draw_mouse_line(QString::fromStdString(no_position_text('N', 'E')));
    } else if (p.mouse == pending_calls::mouse_call::point) {
        const view_t view = view_.snapshot();
        draw_mouse_line(QString::fromStdString(mouse_.text(mouse_degrees(p.point.x(), p.point.y(), view))));
    }
}

void info_pane::draw_view_info() {
    const view_t view = view_.snapshot();
    const info_layout l = layout();
    {
        QPainter p(&picture_);
        p.fillRect(0, 0, picture_.width(), l.view_band_bottom, palette().color(QPalette::Window));
    }
    draw_text(QString::fromLatin1(traces_label), l.label_x, l.count_y, anchor::right);
    draw_text(QString::fromLatin1(zoom_label), l.label_x, l.zoom_y, anchor::right);
    shown_count_ = QString::fromStdString(trace_count_text(trace_count_));
    shown_zoom_ = QString::fromStdString(zoom_text(view.zoom));
    shown_centre_ = QString::fromStdString(view_centre_text(view_centre(view)));
    draw_text(shown_count_, l.value_x, l.count_y, anchor::left);
    draw_text(shown_zoom_, l.value_x, l.zoom_y, anchor::left);
    draw_text(shown_centre_, l.centre_x, l.centre_y, anchor::centre);
    set_value(0, shown_count_);
    set_value(1, shown_zoom_);
    set_value(2, shown_centre_);
    update();
}

void info_pane::set_value(std::size_t i, const QString& shown) {
    static_cast<info_value*>(values_[i])->set_value(shown.simplified());
}

// The line changes with every mouse move: only its band is erased, drawn and repainted.
void info_pane::draw_mouse_line(const QString& text) {
    const info_layout l = layout();
    {
        QPainter p(&picture_);
        p.fillRect(l.mouse_band, palette().color(QPalette::Window));
    }
    shown_mouse_ = text;
    set_value(3, text.contains(QLatin1Char('-')) ? QStringLiteral("no position") : text);
    draw_text(text, l.mouse_x, l.mouse_y, anchor::centre);
    update(l.mouse_band);
}

} // namespace hop
