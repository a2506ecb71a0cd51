#include "desktop/trace_views/trace_list_window.h"

#include <QContextMenuEvent>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QResizeEvent>

#include <algorithm>

#include "tracing/trace_store.h"

namespace hop {

namespace {

QString from_text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Counts the window's own changes of the lines and the selection while it lives.
class own_change {
public:
    explicit own_change(int& depth) : depth_(depth) { ++depth_; }
    ~own_change() { --depth_; }
    own_change(const own_change&) = delete;
    own_change& operator=(const own_change&) = delete;

private:
    int& depth_;
};

} // namespace

trace_list_window::trace_list_window(trace_store& store, const busy_state& busy, QWidget* parent)
    : QWidget(parent), store_(store), busy_(busy) {
    setObjectName(QStringLiteral("TraceListOutput"));
    setCursor(Qt::ArrowCursor);
    setAutoFillBackground(true); // the panel's background colour, as the panel itself

    box_ = new QGroupBox(QStringLiteral("Trace List"), this);

    host_ = new QFrame(this);
    host_->setObjectName(QStringLiteral("TraceListBoxOutput"));
    host_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    host_->setLineWidth(1);

    list_ = new QListWidget(host_);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSortingEnabled(false);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setAccessibleName(QStringLiteral("Trace List"));
    list_->setAccessibleDescription(QStringLiteral("The traces held; Delete deletes the selected one"));
    list_->viewport()->installEventFilter(this);
    list_->installEventFilter(this);

    connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
        if (changing_ > 0) return;
        const int row = selected_line();
        if (row >= 0) user_selected(row);
    });
    // A click on the line that was already selected changes no selection; it shows that
    // line's trace again (the one shown may be another since a refusal or a deletion).
    connect(list_, &QListWidget::clicked, this, [this](const QModelIndex& index) {
        if (changing_ == 0 && index.isValid() && index.row() == selected_at_press_) user_selected(index.row());
    });

    popup_ = new QMenu(host_);
    popup_->setObjectName(QStringLiteral("POPUP_TRACE"));
    QAction* remove = popup_->addAction(QStringLiteral("Delete Trace"));
    remove->setData(delete_trace_item);
    connect(remove, &QAction::triggered, this, [this] { delete_trace_chosen(); });
    compare_ = popup_->addAction(QStringLiteral("Compare With Selected Trace"));
    compare_->setData(compare_trace_item);
    connect(compare_, &QAction::triggered, this, [this] {
        const int selected = selected_line();
        if (selected < 0 || selected == popup_index_) return;
        if (busy_.tracing != 0) {
            refuse();
            return;
        }
        emit compare_requested(std::min(selected, popup_index_), std::max(selected, popup_index_));
    });

    // The filter shows itself once the list is long enough to need it (an import of many
    // probes' results); a short list keeps the whole box.
    filter_ = new QLineEdit(this);
    filter_->setObjectName(QStringLiteral("TraceListFilter"));
    filter_->setPlaceholderText(QStringLiteral("Filter: probe:N as:N country:X"));
    filter_->setAccessibleName(QStringLiteral("Trace List Filter"));
    filter_->setClearButtonEnabled(true);
    filter_->hide();
    connect(filter_, &QLineEdit::textChanged, this, &trace_list_window::filter_text_changed);
}

trace_list_window::~trace_list_window() = default;

void trace_list_window::append_line(std::string_view text) {
    own_change guard(changing_);
    list_->addItem(from_text(text));
    apply_filter(list_->count() - 1);
    if (list_->count() == filter_from_lines) lay_out_list();
}

void trace_list_window::remove_line(int index) {
    if (index < 0 || index >= list_->count()) return;
    own_change guard(changing_);
    delete list_->takeItem(index);
    if (list_->count() == filter_from_lines - 1) lay_out_list();
    if (list_->count() == 0) emit emptied();
}

void trace_list_window::clear_lines() {
    own_change guard(changing_);
    list_->clear();
    lay_out_list();
    emit emptied();
}

void trace_list_window::select_line(int index) {
    own_change guard(changing_);
    if (index < 0 || index >= list_->count()) {
        list_->clearSelection();
        list_->setCurrentRow(-1);
        return;
    }
    list_->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
    list_->scrollToItem(list_->item(index));
}

void trace_list_window::clear_selection() { select_line(-1); }

void trace_list_window::select_trace_name(std::string_view text) {
    const QString wanted = from_text(text);
    for (int i = 0; i < list_->count(); ++i) {
        if (list_->item(i)->text().startsWith(wanted, Qt::CaseInsensitive)) {
            select_line(i);
            return;
        }
    }
}

void trace_list_window::select_last_trace() { select_line(list_->count() - 1); }

int trace_list_window::line_count() const { return list_->count(); }

std::string trace_list_window::line_text(int index) const {
    const QListWidgetItem* item = list_->item(index);
    return item == nullptr ? std::string() : item->text().toStdString();
}

int trace_list_window::selected_line() const {
    const QList<QListWidgetItem*> selected = list_->selectedItems();
    return selected.isEmpty() ? -1 : list_->row(selected.front());
}

void trace_list_window::set_error_reporter(error_reporter report) { report_ = std::move(report); }

void trace_list_window::set_line_filter(line_filter shown) {
    shown_ = std::move(shown);
    apply_filter(0);
}

bool trace_list_window::line_hidden(int index) const {
    const QListWidgetItem* item = list_->item(index);
    return item != nullptr && item->isHidden();
}

void trace_list_window::apply_filter(int from) {
    for (int i = from; i < list_->count(); ++i) {
        QListWidgetItem* item = list_->item(i);
        const bool hidden = shown_ && !shown_(i, item->text().toStdString());
        // Each change lays the list out anew: only the lines that change are touched.
        if (item->isHidden() != hidden) item->setHidden(hidden);
    }
}

void trace_list_window::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (event->size().height() == 0) return;
    lay_out_list();
}

void trace_list_window::lay_out_list() {
    const int w = width();
    const int h = height();
    if (h == 0) return;
    box_->setGeometry(0, 0, w, h);
    // A long list gives the filter a line of its own above it.
    const bool filtered = list_->count() >= filter_from_lines;
    const int top = filtered ? 21 + filter_height + 2 : 21;
    filter_->setVisible(filtered);
    // A filter no one can see must not hide lines.
    if (!filtered && !filter_->text().isEmpty()) filter_->clear();
    if (filtered) filter_->setGeometry(4, 21, std::max(0, w - 8), filter_height);
    host_->setGeometry(4, top, std::max(0, w - 8), std::max(0, h - top - 4));
    // The list fills the host inside its sunken edge.
    list_->setGeometry(host_->contentsRect());
}

bool trace_list_window::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Delete is the popup's "Delete Trace" for the selected line.
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier && selected_line() >= 0) {
            popup_index_ = selected_line();
            delete_trace_chosen();
            return true;
        }
    }
    if (watched != list_->viewport()) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The right button only asks for the popup; it neither selects nor shows a line.
        if (mouse->button() == Qt::RightButton) return true;
        // A press below the last line would clear the selection, which then no longer
        // matched the trace shown.
        if (list_->itemAt(mouse->position().toPoint()) == nullptr) return true;
        if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton)
            selected_at_press_ = selected_line();
        break;
    }
    case QEvent::ContextMenu: {
        const auto* menu = static_cast<QContextMenuEvent*>(event);
        open_popup(menu->pos(), menu->globalPos());
        return true;
    }
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void trace_list_window::user_selected(int row) {
    if (busy_.tracing != 0) {
        // The running trace stays on the map; the clicked line stays selected.
        refuse();
        return;
    }
    // A line whose trace has no hop yet has nothing to show; the store leaves it so.
    store_.rebuild_trace_at(row);
}

void trace_list_window::open_popup(const QPoint& list_point, const QPoint& screen_point) {
    QListWidgetItem* item = list_->itemAt(list_point);
    if (item == nullptr) return; // below the last line: no menu
    popup_index_ = list_->row(item);
    // Comparing needs another line selected.
    const int selected = selected_line();
    compare_->setEnabled(selected >= 0 && selected != popup_index_);
    popup_->popup(screen_point);
}

void trace_list_window::delete_trace_chosen() {
    if (busy_.tracing != 0) {
        refuse();
        return;
    }
    if (store_.delete_trace(popup_index_)) select_last_trace();
}

void trace_list_window::refuse() {
    if (report_) {
        report_(trace_running_text);
        return;
    }
    QMessageBox::critical(window(), QStringLiteral("Hopscope"), from_text(trace_running_text));
}

} // namespace hop
