#include "desktop/trace_views/trace_output_window.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOption>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <new>

#include "desktop/trace_views/trace_row_model.h"

namespace hop {

namespace {

const QString ellipsis = QStringLiteral("...");

// Header sections cannot be negative, and four of any stored width must not overflow the
// header's length.
constexpr int widest_section = 1 << 20;

int section_size(std::int32_t width) { return std::clamp<std::int32_t>(width, 0, widest_section); }

// The strip above the list that the user drags, drawn as the style draws a splitter's handle
// between two panes one above the other.
class divider_strip final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QStyleOption option;
        option.initFrom(this);
        // No State_Horizontal: the panes lie one above the other.
        option.state &= ~QStyle::State_Horizontal;
        style()->drawControl(QStyle::CE_Splitter, &option, &painter, this);
        if (hasFocus()) {
            // Reached with Tab, it shows that the arrows now move it.
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
        }
    }
};

} // namespace

QString fit_cell_text(const QString& text, int column_width, const QFontMetrics& metrics) {
    if (column_width < 3) return text;
    const int limit = column_width - 3;
    if (metrics.horizontalAdvance(text) <= limit) return text;
    // The longest beginning (fewer than all characters) that fits with "..." behind it: the
    // width grows with the length, so search for the last length that fits.
    const auto fits = [&](qsizetype n) { return metrics.horizontalAdvance(text.left(n) + ellipsis) <= limit; };
    qsizetype low = 0;            // fits, or is the "..." alone
    qsizetype high = text.size(); // never taken
    while (high - low > 1) {
        const qsizetype mid = low + (high - low) / 2;
        if (fits(mid))
            low = mid;
        else
            high = mid;
    }
    // Never keep half of a character that takes two UTF-16 units.
    if (low > 0 && text.at(low - 1).isHighSurrogate()) --low;
    if (low == 0) return ellipsis;
    return text.left(low) + ellipsis;
}

trace_output_window::trace_output_window(std::array<std::int32_t, 4>& column_widths, QWidget* parent)
    : QWidget(parent), column_widths_(column_widths) {
    setObjectName(QStringLiteral("TraceOutput"));
    model_ = new trace_row_model(this);
    view_ = new QTreeView(this);
    view_->setModel(model_);
    view_->setItemDelegate(new trace_row_delegate(view_));
    view_->setRootIsDecorated(false);
    view_->setItemsExpandable(false);
    view_->setUniformRowHeights(true); // rows of one fixed height
    // Shift and Ctrl with the arrows or the mouse select several rows, for Ctrl+C.
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setAllColumnsShowFocus(true); // the focus frame goes round the whole row
    view_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    view_->setAccessibleName(QStringLiteral("Trace output"));
    view_->setAccessibleDescription(QStringLiteral("The rows of the trace shown: name, address, location and time"));
    // In the Tab order after the trace list; Return on a row opens its correction.
    view_->setFocusPolicy(Qt::StrongFocus);

    divider_ = new divider_strip(this);
    divider_->setObjectName(QStringLiteral("TraceOutputDivider"));
    divider_->setFixedHeight(divider_height);
    divider_->setCursor(Qt::SplitVCursor);
    divider_->setAccessibleName(QStringLiteral("Trace output height"));
    divider_->setAccessibleDescription(QStringLiteral("Up and Down change the height of the rows' window"));
    // After the rows in the Tab order; the arrow keys move it as a drag does.
    divider_->setFocusPolicy(Qt::TabFocus);
    divider_->installEventFilter(this);

    QHeaderView* header = view_->header();
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    header->setMinimumSectionSize(0);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setSectionResizeMode(QHeaderView::Interactive);
    connect(header, &QHeaderView::sectionResized, this,
            [this](int column, int, int new_width) { column_resized(column, new_width); });

    view_->viewport()->installEventFilter(this);
    view_->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(divider_);
    layout->addWidget(view_);
    apply_column_widths();
}

trace_output_window::~trace_output_window() = default;

template <class Make>
void trace_output_window::append_row(Make&& make) {
    try {
        model_->append(make());
    } catch (const std::bad_alloc&) {
        // The row is not added; the trace goes on with the next one.
        const std::string_view message = "Not enough memory.";
        if (report_) {
            report_(message);
        } else {
            QMessageBox::critical(window(), QStringLiteral("Hopscope"),
                                  QString::fromLatin1(message.data(), static_cast<qsizetype>(message.size())));
        }
        return;
    }
    // The newest row wholly in view; the column at the left edge is kept so a list scrolled
    // sideways stays where the user put it.
    const int left_column = std::max(0, view_->header()->logicalIndexAt(0));
    view_->scrollTo(model_->index(model_->size() - 1, left_column), QAbstractItemView::EnsureVisible);
}

void trace_output_window::add_hop_row(const hop_t& hop) {
    append_row([&] { return make_hop_row(hop); });
}

void trace_output_window::add_message_row(std::string_view text, std::int32_t colour, row_kind kind) {
    append_row([&] { return make_message(text, colour, kind); });
}

row_t trace_output_window::make_message(std::string_view text, std::int32_t colour, row_kind kind) {
    return make_message_row(text, colour, kind);
}

void trace_output_window::clear_rows() {
    model_->clear();
    picked_row_ = -1;
}

void trace_output_window::mark_rows(const std::vector<int>& indices) {
    for (const int index : indices) model_->set_background(index, marked_background);
}

int trace_output_window::row_total() const { return model_->size(); }

const row_t& trace_output_window::row(int index) const { return model_->row(index); }

int trace_output_window::picked_row() const { return picked_row_; }

void trace_output_window::set_error_reporter(error_reporter report) { report_ = std::move(report); }

QTreeView* trace_output_window::view() const { return view_; }

void trace_output_window::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (event->size().height() == 0) return;
    if (first_size_) {
        // The widths the settings gave stay for the first size only.
        first_size_ = false;
    } else {
        // Every later size makes the four columns equal, room left for the scroll bar.
        const std::int32_t equal = std::max(0, (width() - 16) / 4);
        column_widths_.fill(equal);
    }
    apply_column_widths();
}

void trace_output_window::apply_column_widths() {
    applying_widths_ = true;
    QHeaderView* header = view_->header();
    for (int column = 0; column < 4; ++column) {
        header->resizeSection(column, section_size(column_widths_[static_cast<std::size_t>(column)]));
    }
    applying_widths_ = false;
}

void trace_output_window::column_resized(int column, int new_width) {
    // A divider the user dragged: its width is kept at once.
    if (applying_widths_ || column < 0 || column >= 4) return;
    column_widths_[static_cast<std::size_t>(column)] = new_width;
}

void trace_output_window::pick(int row) {
    picked_row_ = row;
    if (row < 0) return;
    view_->setCurrentIndex(model_->index(row, 0));
    emit row_picked(row);
}

QString trace_output_window::selected_rows_text() const {
    QList<int> rows;
    for (const QModelIndex& index : view_->selectionModel()->selectedRows()) rows << index.row();
    std::sort(rows.begin(), rows.end());
    QString text;
    for (const int row : rows) {
        const row_t& r = model_->row(row);
        for (std::size_t column = 0; column < r.cells.size(); ++column) {
            if (column > 0) text += QLatin1Char('\t');
            const QString cell = QString::fromStdString(r.cells[column]);
            // A message row's other cells hold a blank that stands for nothing.
            if (!cell.trimmed().isEmpty()) text += cell;
        }
        text += QLatin1Char('\n');
    }
    return text;
}

bool trace_output_window::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        const QModelIndex hit = view_->indexAt(mouse->position().toPoint());
        pick(hit.isValid() ? hit.row() : -1);
        return true;
    }
    if (watched == view_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Return, or Enter on the keypad (which comes with the keypad's modifier).
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && plain) {
            const QModelIndex current = view_->currentIndex();
            if (current.isValid()) {
                pick(current.row());
                return true;
            }
            return false;
        }
        if (key->matches(QKeySequence::Copy)) {
            const QString text = selected_rows_text();
            if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
            return true;
        }
    }
    if (watched == divider_) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) break;
            drag_start_y_ = qRound(mouse->globalPosition().y());
            drag_start_height_ = height();
            return true;
        }
        case QEvent::MouseMove: {
            if (drag_start_height_ < 0) break;
            const auto* mouse = static_cast<QMouseEvent*>(event);
            emit height_requested(drag_start_height_ - (qRound(mouse->globalPosition().y()) - drag_start_y_));
            return true;
        }
        case QEvent::MouseButtonRelease: drag_start_height_ = -1; return true;
        case QEvent::KeyPress: {
            // Up makes the window taller by a row, Down lower; Page Up and Page Down by five.
            const auto* key = static_cast<QKeyEvent*>(event);
            const int row = view_->fontMetrics().height() + 4;
            int rows = 0;
            switch (key->key()) {
            case Qt::Key_Up: rows = 1; break;
            case Qt::Key_Down: rows = -1; break;
            case Qt::Key_PageUp: rows = 5; break;
            case Qt::Key_PageDown: rows = -5; break;
            default: break;
            }
            if (rows == 0 || key->modifiers() != Qt::NoModifier) break;
            emit height_requested(height() + rows * row);
            return true;
        }
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace hop
