#include "desktop/dialogs/startup_dialog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QThread>
#include <QWindow>
#include <qdrawutil.h>

#include <algorithm>

#include "desktop/dialogs/maker.h"
#include "platform/qt/dialog_units.h"

namespace hop {

namespace {

constexpr int stage_position = 27; // where the bar stands while a stage text changes

// The user-interface thread is busy loading until the main window is built, so a shown dialog
// would never reach the screen: a window system maps a window and asks for its first paint
// through events. Those are let in here, and user input is kept for later.
void let_window_events_in() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

// Lets window events in until WINDOW is on the screen, at most TIMEOUT_MS.
void wait_until_exposed(QWidget& window, int timeout_ms) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        let_window_events_in();
        const QWindow* handle = window.windowHandle();
        if ((handle != nullptr && handle->isExposed()) || clock.elapsed() >= timeout_ms) return;
        QThread::msleep(2);
    }
}

} // namespace

startup_dialog::startup_dialog(QWidget* owner)
    : picture_dialog(owner, Qt::SplashScreen | Qt::FramelessWindowHint, 299, 164, 201, QPoint(190, 10)) {
    bar_ = new QProgressBar(this);
    bar_->setGeometry(dialog_units_rect(template_base_units, 61, 132, 217, 12));
    bar_->setTextVisible(false);
    stage_ = add_text(QStringLiteral("Loading Maps...."), 69, 116, 120, 8);
    side_ = add_static_picture(204, 0, 0);
    notice_ = add_text(QString::fromUtf8(maker_notice), 82, 104, 112, 8);
    version_ = add_text(QString::fromUtf8(version_line), 200, 104, 64, 8, Qt::AlignHCenter | Qt::AlignTop);
    // The frame lies around the client area, as a window's frame does, so that picture 204
    // down the left edge does not cover it.
    setFixedSize(size() + QSize(2 * frame_width, 2 * frame_width));
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->move(child->pos() + QPoint(frame_width, frame_width));
    show_bar();

    // Centred on the screen it will show on.
    if (QScreen* screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen()) {
        QRect frame = rect();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void startup_dialog::set_range(int low, int high) {
    low_ = low;
    high_ = std::max(low, high);
    position_ = std::clamp(position_, low_, high_);
    show_bar();
}

void startup_dialog::set_position(int position) {
    position_ = std::clamp(position, low_, high_);
    show_bar();
}

void startup_dialog::delta_position(int n) { set_position(position_ + n); }

void startup_dialog::set_stage_text(const QString& text) {
    stage_->setText(text);
    if (!isVisible()) return;
    // As the bar: a stage that follows the last paint within the interval is painted with the
    // next one (a text shown for less than that is not seen anyway).
    if (since_events_.isValid() && since_events_.elapsed() < bar_paint_interval_ms) return;
    stage_->repaint();
    let_window_events_in();
    since_events_.start();
}

void startup_dialog::show_bar() {
    // The loaders step thousands of times; the bar is painted, and the screen brought up to
    // date, every bar_paint_interval_ms at most. In between, the bar takes its new value with
    // its painting held back (a progress bar paints itself at once on a new value), and is
    // marked for the next paint, which the next stage text or step after the interval brings.
    const bool paint_now =
        isVisible() && (!since_events_.isValid() || since_events_.elapsed() >= bar_paint_interval_ms);
    if (isVisible() && !paint_now) bar_->setUpdatesEnabled(false);
    // An empty range would turn the bar into a busy indicator; it shows as an empty bar.
    bar_->setRange(low_, high_ > low_ ? high_ : low_ + 1);
    bar_->setValue(position_);
    if (!isVisible()) return;
    if (!paint_now) {
        bar_->setUpdatesEnabled(true); // marks the bar for the next paint
        return;
    }
    bar_->repaint();
    let_window_events_in();
    since_events_.start();
}

void startup_dialog::show_on_screen() {
    painted_ = false;
    show();
    wait_until_exposed(*this, 1000);
    // Most window systems have it painted by now, at its exposure; painting it again would
    // cost as much again.
    if (!painted_) repaint();
    let_window_events_in();
    since_events_.start();
}

void startup_dialog::paintEvent(QPaintEvent*) {
    painted_ = true;
    QPainter painter(this);
    painter.drawImage(client_origin() + picture_place(), picture());
    // The modal frame of a window without a title.
    qDrawWinPanel(&painter, rect(), palette(), false);
}

startup_progress::startup_progress(error_sink show_error) : show_error_(std::move(show_error)) {}

startup_progress::~startup_progress() { progress_close(); }

void startup_progress::progress_open(QWidget* owner) {
    progress_close();
    owner_ = owner;
    dialog_ = new startup_dialog(owner);
    dialog_->setAttribute(Qt::WA_DeleteOnClose);
    dialog_->show_on_screen();
}

void startup_progress::progress_close() {
    if (dialog_) delete dialog_.data();
}

void startup_progress::progress_stage(std::string_view text) {
    if (!dialog_) return;
    dialog_->set_position(stage_position);
    dialog_->set_stage_text(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    dialog_->set_position(0);
}

void startup_progress::progress_range(int low, int high) {
    if (dialog_) dialog_->set_range(low, high);
}

void startup_progress::progress_step(int n) {
    if (dialog_) dialog_->delta_position(n);
}

void startup_progress::show_error(std::string_view text) {
    if (show_error_) {
        show_error_(text);
        return;
    }
    show_message(owner_, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

} // namespace hop
