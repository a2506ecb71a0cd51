/*
 * Asks for a rotation direction through two radio buttons and returns it as an optional. The
 * constructor builds and wires the controls, and accept stores the choice, so a cancelled dialog
 * leaves the optional empty. The asking function relies on that and ignores what exec returns.
 */
#include "desktop/dialogs/rotation_dialog.h"

#include <QFontMetrics>
#include <QPushButton>
#include <QRadioButton>

#include "platform/qt/dialog_units.h"

namespace hop {

rotation_dialog::rotation_dialog(QWidget* owner) : QDialog(owner) {
    setWindowTitle(QStringLiteral("Automatic Rotation Direction"));
    setModal(true);
    const dialog_base_units units = font_base_units(fontMetrics());
    auto place = [&](QWidget* w, int x, int y, int width, int height) {
        w->setGeometry(dialog_units_rect(units, x, y, width, height));
    };

    // The two radio buttons share this dialog as parent, which makes them one exclusive
    // group; the arrow keys move between them.
    left_ = new QRadioButton(QStringLiteral("Left"), this);
    right_ = new QRadioButton(QStringLiteral("Right"), this);
    ok_ = new QPushButton(QStringLiteral("OK"), this);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    place(ok_, 74, 12, 50, 14);
    place(cancel_, 74, 33, 50, 14);
    place(left_, 19, 16, 37, 13);
    place(right_, 19, 33, 33, 13);
    left_->setChecked(true);
    ok_->setDefault(true);
    ok_->setAutoDefault(true);
    // A dialog's push buttons are auto-default unless told otherwise: with focus on Cancel, Enter
    // would press it. Switched off, OK stays the default.
    cancel_->setAutoDefault(false);
    setTabOrder(left_, right_);
    setTabOrder(right_, ok_);
    setTabOrder(ok_, cancel_);
    left_->setFocus();
    connect(ok_, &QPushButton::clicked, this, &rotation_dialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &rotation_dialog::reject);
    setFixedSize(dialog_units_size(units, 132, 63));
}

// The choice is stored before the base class closes the dialog and emits its signals, so their
// handlers can already read it.
void rotation_dialog::accept() {
    direction_ = right_->isChecked() ? rotation_direction::right : rotation_direction::left;
    QDialog::accept();
}

std::optional<rotation_direction> ask_rotation_direction(QWidget* owner) {
    rotation_dialog dialog(owner);
    dialog.exec();
    return dialog.direction();
}

} // namespace hop
