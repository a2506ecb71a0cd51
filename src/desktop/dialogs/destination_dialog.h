#pragma once
// The "Trace Destination" dialog: a drop-down box with an edit field listing the destination
// history newest first, the probe method (our addition), OK and Cancel.

#include <QDialog>

#include <cstdint>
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
    // empty), and puts the keyboard focus in it. OK adds to `history`. With `method` (the
    // settings' "Probe Method": 0 ICMP, 1 UDP, 2 TCP) a second box offers the probe method,
    // showing it at first; OK with a destination stores the one chosen there.
    explicit destination_dialog(destination_history& history, QWidget* owner = nullptr, std::int32_t* method = nullptr);

    // After OK: the first word of the box's text (at most 254 characters read); none after
    // Cancel or after OK on an empty or blank text.
    const std::optional<std::string>& destination() const { return destination_; }

    QComboBox* box() const { return box_; }
    QComboBox* method_box() const { return method_box_; } // null without a method to choose
    QPushButton* ok_button() const { return ok_; }
    QPushButton* cancel_button() const { return cancel_; }

    void accept() override;

private:
    destination_history& history_;
    std::optional<std::string> destination_;
    std::int32_t* method_ = nullptr;
    QComboBox* box_ = nullptr;
    QComboBox* method_box_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// Runs the dialog modally over `owner`. OK with a text gives its first word, which also goes
// into `history` (and the method chosen into `method`, when given); Cancel, or OK on an empty
// text, gives none and leaves the history and the method as they were.
std::optional<std::string> ask_destination(QWidget* owner, destination_history& history,
                                           std::int32_t* method = nullptr);

} // namespace hop
