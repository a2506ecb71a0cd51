#pragma once
// The "Automatic Rotation Direction" dialog: the Left and Right choices, Left checked when it
// opens, with OK (the default button) and Cancel. Escape and the close box cancel.

#include <QDialog>

#include <optional>

#include "commands/rotation.h"

class QPushButton;
class QRadioButton;

namespace hop {

class rotation_dialog : public QDialog {
    Q_OBJECT
public:
    explicit rotation_dialog(QWidget* owner = nullptr);

    // After OK: Right when its button is checked, else Left. None after Cancel.
    const std::optional<rotation_direction>& direction() const { return direction_; }

    QRadioButton* left_button() const { return left_; }
    QRadioButton* right_button() const { return right_; }
    QPushButton* ok_button() const { return ok_; }
    QPushButton* cancel_button() const { return cancel_; }

    void accept() override;

private:
    std::optional<rotation_direction> direction_;
    QRadioButton* left_ = nullptr;
    QRadioButton* right_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// Runs the dialog modally over `owner`: the direction chosen with OK, none for Cancel.
std::optional<rotation_direction> ask_rotation_direction(QWidget* owner);

} // namespace hop
