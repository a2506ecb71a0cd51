/*
 * Lets the user name a host or address to trace and hands it back to the caller. The short
 * ask_destination forwards to the long one, which builds the dialog on the stack, runs it with
 * exec and then reads the answer through the getters. OK leads to accept(), which passes the text
 * through accept_destination together with the caller's history. The history and the optional
 * method belong to the caller and are used in place, so both must outlive the dialog.
 */
#include "desktop/dialogs/destination_dialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace hop {

namespace {

// The family box's entries, in the order of family_choice.
constexpr const char* family_texts[] = {"IPv4", "IPv6", "Automatic"};

} // namespace

destination_dialog::destination_dialog(destination_history& history, QWidget* owner, family_choice family,
                                       std::int32_t* method)
    : QDialog(owner), history_(history), method_(method) {
    setWindowTitle(QStringLiteral("Trace Destination"));

    auto* label = new QLabel(QStringLiteral("Enter IP Name :"), this);
    box_ = new QComboBox(this);
    box_->setEditable(true);
    box_->setInsertPolicy(QComboBox::NoInsert); // the history changes only through OK
    box_->setMinimumContentsLength(20);
    // lineEdit() is null until setEditable(true) has run, so the limit can only be set after it.
    box_->lineEdit()->setMaxLength(static_cast<int>(destination_max_chars));
    label->setBuddy(box_);
    // Screen readers name the box without the caption's colon.
    box_->setAccessibleName(QStringLiteral("IP name"));
    box_->setAccessibleDescription(QStringLiteral("The host name or address to trace to"));
    for (const std::string& word : history_.newest_first()) {
        box_->addItem(QString::fromUtf8(word.data(), static_cast<qsizetype>(word.size())));
    }
    // Adding the first entry to an empty box makes it current. Without this reset the newest
    // destination would stand in the field and a bare OK would trace it.
    box_->setCurrentIndex(-1);
    box_->clearEditText();

    auto* family_label = new QLabel(QStringLiteral("Address family :"), this);
    family_box_ = new QComboBox(this);
    for (const char* text : family_texts) family_box_->addItem(QString::fromLatin1(text));
    // The enum's value serves as the index, so family_choice must number its values 0, 1, 2 in the
    // order of family_texts.
    family_box_->setCurrentIndex(static_cast<int>(family));
    family_label->setBuddy(family_box_);
    family_box_->setAccessibleName(QStringLiteral("Address family"));
    family_box_->setAccessibleDescription(
        QStringLiteral("Trace a name's IPv4 or IPv6 address, or the first in the system's order"));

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
    layout->addWidget(family_label, 2, 0);
    layout->addWidget(family_box_, 3, 0);
    if (method_ != nullptr) {
        auto* method_label = new QLabel(QStringLiteral("Probe with :"), this);
        method_box_ = new QComboBox(this);
        // In the order of the settings' values.
        method_box_->addItems({QStringLiteral("ICMP echo"), QStringLiteral("UDP"), QStringLiteral("TCP SYN")});
        // A stored value outside 0 to 2 falls back to the first entry: 3 shows ICMP echo, and OK
        // then stores 0 unless another entry is picked.
        method_box_->setCurrentIndex(*method_ >= 0 && *method_ < method_box_->count() ? *method_ : 0);
        method_label->setBuddy(method_box_);
        method_box_->setAccessibleName(QStringLiteral("Probe method"));
        method_box_->setAccessibleDescription(QStringLiteral("How the probes of the trace are sent"));
        layout->addWidget(method_label, 4, 0);
        layout->addWidget(method_box_, 5, 0);
    }
    // The first free row takes the spare height: rows 0 to 3 are filled without the method box, 0
    // to 5 with it.
    layout->setRowStretch(method_ != nullptr ? 6 : 4, 1);
    box_->setFocus();
}

void destination_dialog::accept() {
    const QString text = box_->currentText().left(static_cast<qsizetype>(destination_max_chars));
    destination_ = accept_destination(text.toStdString(), history_);
    // An empty text closes the dialog as Cancel does.
    if (destination_) {
        // Stored on this path alone, so Cancel leaves the caller's value. method_box_ exists
        // exactly when method_ is set, hence the single test.
        if (method_ != nullptr) *method_ = method_box_->currentIndex();
        QDialog::accept();
    } else {
        QDialog::reject();
    }
}

family_choice destination_dialog::family() const {
    const int index = family_box_->currentIndex();
    // An index other than 1 or 2, including the -1 of a box without a current entry, reads as
    // IPv4.
    return index == 1 ? family_choice::ipv6 : index == 2 ? family_choice::automatic : family_choice::ipv4;
}

std::optional<std::string> ask_destination(QWidget* owner, destination_history& history) {
    family_choice family = family_choice::ipv4;
    // The chosen family ends in this local and is dropped; with no method passed, the method box
    // is not built.
    return ask_destination(owner, history, family);
}

std::optional<std::string> ask_destination(QWidget* owner, destination_history& history, family_choice& family,
                                           std::int32_t* method) {
    destination_dialog dialog(history, owner, family, method);
    dialog.exec();
    // accept() alone fills the destination, so testing it tells OK with a text from the other ways
    // of closing, and exec's result is not needed.
    if (dialog.destination()) family = dialog.family();
    return dialog.destination();
}

} // namespace hop
