#include "desktop/dialogs/destination_dialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace hop {

destination_dialog::destination_dialog(destination_history& history, QWidget* owner, std::int32_t* method)
    : QDialog(owner), history_(history), method_(method) {
    setWindowTitle(QStringLiteral("Trace Destination"));

    auto* label = new QLabel(QStringLiteral("Enter IP Name :"), this);
    box_ = new QComboBox(this);
    box_->setEditable(true);
    box_->setInsertPolicy(QComboBox::NoInsert); // the history changes only through OK
    box_->setMinimumContentsLength(20);
    box_->lineEdit()->setMaxLength(static_cast<int>(destination_max_chars));
    label->setBuddy(box_);
    // Screen readers name the box without the caption's colon.
    box_->setAccessibleName(QStringLiteral("IP name"));
    box_->setAccessibleDescription(QStringLiteral("The host name or address to trace to"));
    for (const std::string& word : history_.newest_first()) {
        box_->addItem(QString::fromUtf8(word.data(), static_cast<qsizetype>(word.size())));
    }
    box_->setCurrentIndex(-1);
    box_->clearEditText();

    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    connect(ok_, &QPushButton::clicked, this, &destination_dialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &destination_dialog::reject);

    // The box under its label on the left, the buttons stacked on the right.
    auto* layout = new QGridLayout(this);
    layout->addWidget(label, 0, 0);
    layout->addWidget(box_, 1, 0);
    layout->addWidget(ok_, 0, 1);
    layout->addWidget(cancel_, 1, 1);
    if (method_ != nullptr) {
        auto* method_label = new QLabel(QStringLiteral("Probe with :"), this);
        method_box_ = new QComboBox(this);
        // In the order of the settings' values.
        method_box_->addItems({QStringLiteral("ICMP echo"), QStringLiteral("UDP"), QStringLiteral("TCP SYN")});
        method_box_->setCurrentIndex(*method_ >= 0 && *method_ < method_box_->count() ? *method_ : 0);
        method_label->setBuddy(method_box_);
        method_box_->setAccessibleName(QStringLiteral("Probe method"));
        method_box_->setAccessibleDescription(QStringLiteral("How the probes of the trace are sent"));
        layout->addWidget(method_label, 2, 0);
        layout->addWidget(method_box_, 3, 0);
    }
    layout->setRowStretch(method_ != nullptr ? 4 : 2, 1);
    box_->setFocus();
}

void destination_dialog::accept() {
    const QString text = box_->currentText().left(static_cast<qsizetype>(destination_max_chars));
    destination_ = accept_destination(text.toStdString(), history_);
    // An empty text closes the dialog as Cancel does.
    if (destination_) {
        if (method_ != nullptr) *method_ = method_box_->currentIndex();
        QDialog::accept();
    } else {
        QDialog::reject();
    }
}

std::optional<std::string> ask_destination(QWidget* owner, destination_history& history, std::int32_t* method) {
    destination_dialog dialog(history, owner, method);
    dialog.exec();
    return dialog.destination();
}

} // namespace hop
