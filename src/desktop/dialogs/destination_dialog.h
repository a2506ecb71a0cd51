#pragma once
// The "Trace Destination" dialog: a drop-down box with an edit field listing the destination
// history newest first, OK and Cancel.

#include <QDialog>

#include <optional>
#include <string>

#include "tracing/destination.h"

class QComboBox;
class QPushButton;

namespace hop {

class destination_dialog : public QDialog {
    Q_OBJECT
public:
    // Fills the box from `history`, newest first, with no entry chosen (the edit field
    // empty), and puts the keyboard focus in it. OK adds to `history`.
    explicit destination_dialog(destination_history& history, QWidget* owner = nullptr);

    // After OK: the first word of the box's text (at most 254 characters read); none after
    // Cancel or after OK on an empty or blank text.
    const std::optional<std::string>& destination() const { return destination_; }

    QComboBox* box() const { return box_; }
    QPushButton* ok_button() const { return ok_; }
    QPushButton* cancel_button() const { return cancel_; }

    void accept() override;

private:
    destination_history& history_;
    std::optional<std::string> destination_;
    QComboBox* box_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// Runs the dialog modally over `owner`. OK with a text gives its first word, which also goes
// into `history`; Cancel, or OK on an empty text, gives none and leaves the history as it was.
std::optional<std::string> ask_destination(QWidget* owner, destination_history& history);

} // namespace hop
