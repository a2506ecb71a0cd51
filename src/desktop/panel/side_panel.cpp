/*
 * Stacks four sub-windows on one contents widget and slides that widget up behind the panel to
 * scroll. A resize works out the pixel step and lays everything out; a scroll request changes only
 * the position. Both then place the contents at minus step times position and set the bar to
 * match, so the position held here, not the bar's value, decides what is shown.
 */
#include "desktop/panel/side_panel.h"

#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>

#include "desktop/panel/info_pane.h"
#include "desktop/panel/overview_map.h"
#include "desktop/trace_views/trace_list_window.h"
#include "tracing/trace_store.h"

namespace hop {

panel_layout layout_panel(int client_width) {
    const int w = client_width;
    return {QRect(10, 0, w - 20, 133), QRect(3, 151, w, 38), QRect(10, 193, w - 20, 246), QRect(10, 453, w - 20, 226)};
}

// Everything made here has a Qt parent, the panel or its contents widget, and is deleted with it.
// The five progress steps add up to 20.
side_panel::side_panel(const map_layers& maps, view_state& view, const busy_state& busy, trace_store& store,
                       panel_actions& actions, load_progress& progress, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("Panel"));
    setCursor(Qt::ArrowCursor);
    bar_ = new QScrollBar(Qt::Vertical, this);
    bar_->setObjectName(QStringLiteral("panel scroll bar"));
    bar_->setRange(0, 0);
    contents_ = new QWidget(this);

    progress.progress_step(4);
    overview_ = new overview_map(maps, contents_);
    overview_->setObjectName(QStringLiteral("View"));
    progress.progress_step(4);
    buttons_ = new button_bar(busy, actions, contents_);
    progress.progress_step(4);
    info_ = new info_pane(view.view, store.trace_count(), contents_);
    info_->setObjectName(QStringLiteral("Info"));
    progress.progress_step(4);
    trace_list_ = new trace_list_window(store, busy, contents_);
    trace_list_->set_error_reporter([&actions](std::string_view text) { actions.show_error(text); });
    progress.progress_step(4);

    bar_->setRange(0, panel_scroll_max);
    bar_->setSingleStep(1);
    bar_->setPageStep(1);
    bar_->setValue(0);
    connect(bar_, &QScrollBar::actionTriggered, this, [this](int action) { bar_action(action); });
}

side_panel::~side_panel() = default;

// Uses the bar's size hint, not its current width, because the bar's own geometry is set from this
// result.
int side_panel::client_width() const { return std::max(0, width() - bar_->sizeHint().width()); }

// At height 500 the step is 45, so position 4 moves the contents up 180 pixels and shows their
// end. At height 800 the step is -30, which would push them down, so it counts as 0.
int side_panel::content_offset() const { return step_pixels_ >= 1 ? step_pixels_ * scroll_pos_ : 0; }

void side_panel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A resize to no height keeps the last step and layout.
    if (event->size().height() == 0) return;
    panel_height_ = height();
    step_pixels_ = panel_step_for(panel_height_);

    const int w = client_width();
    bar_->setGeometry(w, 0, width() - w, height());
    const panel_layout at = layout_panel(w);
    overview_->setGeometry(at.overview);
    buttons_->setGeometry(at.buttons);
    info_->setGeometry(at.info);
    trace_list_->setGeometry(at.trace_list);
    // The position is kept: the contents move up by the new step for each position.
    place_contents();
    bar_->setValue(scroll_pos_);
    bar_->setEnabled(panel_height_ <= panel_content_height);
    repaint();
}

void side_panel::scroll(panel_scroll request, int thumb) {
    int change = 0;
    switch (request) {
    case panel_scroll::line_up:
    case panel_scroll::page_up: change = -1; break;
    case panel_scroll::line_down:
    case panel_scroll::page_down: change = 1; break;
    case panel_scroll::thumb_track: change = std::clamp(thumb, 0, panel_scroll_max) - scroll_pos_; break;
    default: break;
    }
    // Keeps the position in 0 to 4: at 4, a line down is cut from 1 to 0 and nothing is redrawn.
    change = std::clamp(change, -scroll_pos_, panel_scroll_max - scroll_pos_);
    if (change == 0) return;
    scroll_pos_ += change;
    place_contents();
    bar_->setValue(scroll_pos_);
    repaint();
}

void side_panel::place_contents() {
    contents_->setGeometry(0, -content_offset(), client_width(), panel_content_height);
}

// Qt emits actionTriggered before it takes the slider position as the bar's value, so the position
// set at the end here is the one that holds.
void side_panel::bar_action(int action) {
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: scroll(panel_scroll::line_up); break;
    case QAbstractSlider::SliderSingleStepAdd: scroll(panel_scroll::line_down); break;
    case QAbstractSlider::SliderPageStepSub: scroll(panel_scroll::page_up); break;
    case QAbstractSlider::SliderPageStepAdd: scroll(panel_scroll::page_down); break;
    // The bar's value is still the old one at this point; the slider position has the dragged one.
    case QAbstractSlider::SliderMove: scroll(panel_scroll::thumb_track, bar_->sliderPosition()); break;
    case QAbstractSlider::SliderToMinimum: scroll(panel_scroll::top); break;
    case QAbstractSlider::SliderToMaximum: scroll(panel_scroll::bottom); break;
    default: scroll(panel_scroll::end_scroll); break;
    }
    // The bar shows the panel's position, whatever the action would have made of it.
    bar_->setSliderPosition(scroll_pos_);
}

} // namespace hop
