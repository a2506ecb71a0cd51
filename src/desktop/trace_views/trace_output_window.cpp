#include "desktop/trace_views/trace_output_window.h"

#include <QHeaderView>
#include <QMessageBox>
#include <QMouseEvent>
#include <QResizeEvent>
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
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setAllColumnsShowFocus(true); // the focus frame goes round the whole row
    view_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    view_->setAccessibleName(QStringLiteral("Trace output"));

    QHeaderView* header = view_->header();
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    header->setMinimumSectionSize(0);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setSectionResizeMode(QHeaderView::Interactive);
    connect(header, &QHeaderView::sectionResized, this,
            [this](int column, int, int new_width) { column_resized(column, new_width); });

    view_->viewport()->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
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

bool trace_output_window::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        const QModelIndex hit = view_->indexAt(mouse->position().toPoint());
        picked_row_ = hit.isValid() ? hit.row() : -1;
        if (picked_row_ >= 0) {
            view_->setCurrentIndex(model_->index(picked_row_, 0));
            emit row_picked(picked_row_);
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace hop
