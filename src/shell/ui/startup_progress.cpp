/*
 * Shows a small progress window while the calling code is still busy, pumping Qt's event loop by
 * hand so the window can paint. Opening builds a label and a bar inside one dialog, stage, range
 * and step calls then change them, and closing deletes the dialog with both. The dialog pointer
 * decides whether a call has any effect, while error messages go to the callback given at
 * construction, open or not.
 */
#include "shell/ui/startup_progress.h"

#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

namespace hop {

startup_progress::startup_progress(std::function<void(std::string_view)> show_error)
    : show_error_(std::move(show_error)) {}

startup_progress::~startup_progress() { progress_close(); }

void startup_progress::progress_open(QWidget* owner) {
    if (dialog_ != nullptr) return;
    dialog_ = new QDialog(owner);
    dialog_->setWindowTitle(QStringLiteral("Hopscope"));
    dialog_->setModal(false);
    auto* layout = new QVBoxLayout(dialog_);
    stage_ = new QLabel(dialog_);
    stage_->setMinimumWidth(260);
    bar_ = new QProgressBar(dialog_);
    bar_->setRange(0, startup_bar_high);
    bar_->setValue(0);
    bar_->setTextVisible(false);
    layout->addWidget(stage_);
    layout->addWidget(bar_);
    dialog_->show();
    show_now();
}

void startup_progress::progress_close() {
    // The QPointer is also null once the owner has deleted the dialog as its child, so it is not
    // deleted twice.
    if (dialog_ == nullptr) return;
    delete dialog_.data();
    dialog_ = nullptr;
    bar_ = nullptr;
    stage_ = nullptr;
}

void startup_progress::progress_stage(std::string_view text) {
    if (dialog_ == nullptr) return;
    bar_->setValue(startup_bar_high);
    stage_->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    bar_->setValue(0);
    show_now();
}

void startup_progress::progress_range(int low, int high) {
    if (dialog_ == nullptr) return;
    bar_->setRange(low, high);
}

void startup_progress::progress_step(int n) {
    if (dialog_ == nullptr) return;
    // QProgressBar ignores a value above its maximum, so the sum is capped: at 25 of 27, a step of
    // 5 shows 27, where passing 30 would leave 25.
    bar_->setValue(std::min(bar_->value() + n, bar_->maximum()));
}

void startup_progress::show_error(std::string_view text) {
    if (show_error_) show_error_(text);
}

QString startup_progress::stage_text() const { return stage_ != nullptr ? stage_->text() : QString(); }
int startup_progress::bar_value() const { return bar_ != nullptr ? bar_->value() : 0; }
int startup_progress::bar_maximum() const { return bar_ != nullptr ? bar_->maximum() : 0; }

void startup_progress::show_now() {
    // Only the dialog's own painting: no input reaches the half-built main window.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace hop
