#pragma once
// The "Trace Destination" dialog: a drop-down box with an edit field listing the destination
// history newest first, the address family a name is traced in (IPv4, IPv6 or automatic),
// the probe method (our addition), OK and Cancel.

#include <QDialog>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/name_service.h"
#include "tracing/destination.h"

class QComboBox;
class QPushButton;

namespace hop {

class destination_dialog : public QDialog {
    Q_OBJECT
public:
    // Fills the box from `history`, newest first, with no entry chosen (the edit field
    // empty), and puts the keyboard focus in it. OK adds to `history`.
    // The family box shows `family`. With `method` (the settings' "Probe Method": 0 ICMP,
    // 1 UDP, 2 TCP) a further box offers the probe method, showing it at first; OK with a
    // destination stores the one chosen there.
    explicit destination_dialog(destination_history& history, QWidget* owner = nullptr,
                                family_choice family = family_choice::ipv4, std::int32_t* method = nullptr);

    // After OK: the first word of the box's text (at most 254 characters read); none after
    // Cancel or after OK on an empty or blank text.
    const std::optional<std::string>& destination() const { return destination_; }

    // The family chosen in the family box.
    family_choice family() const;

    QComboBox* box() const { return box_; }
    QComboBox* family_box() const { return family_box_; }
    QComboBox* method_box() const { return method_box_; } // null without a method to choose
    QPushButton* ok_button() const { return ok_; }
    QPushButton* cancel_button() const { return cancel_; }

    void accept() override;

private:
    destination_history& history_;
    std::optional<std::string> destination_;
    std::int32_t* method_ = nullptr;
    QComboBox* box_ = nullptr;
    QComboBox* family_box_ = nullptr;
    QComboBox* method_box_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// Runs the dialog modally over `owner`. OK with a text gives its first word, which also goes
// into `history`; Cancel, or OK on an empty text, gives none and leaves the history as it was.
std::optional<std::string> ask_destination(QWidget* owner, destination_history& history);
// The same with the family box showing `family`, which OK sets to the family chosen, and (with
// `method`) the method box showing `method`, which OK sets to the method chosen; Cancel leaves
// both as they were.
std::optional<std::string> ask_destination(QWidget* owner, destination_history& history, family_choice& family,
                                           std::int32_t* method = nullptr);

} // namespace hop
