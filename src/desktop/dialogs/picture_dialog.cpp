#include "desktop/dialogs/picture_dialog.h"

#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

#include "platform/qt/dialog_units.h"

namespace hop {

QImage dialog_picture(int resource) { return QImage(QStringLiteral(":/pictures/%1.png").arg(resource)); }

QIcon program_icon() {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/pictures/icon-301-%1.png").arg(size), QSize(size, size));
    return icon;
}

void show_message(QWidget* owner, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Hopscope"), text, QMessageBox::Ok, owner);
    box.exec();
}

picture_dialog::picture_dialog(QWidget* parent, Qt::WindowFlags flags, int width, int height, int picture,
                               QPoint picture_at)
    : QDialog(parent, flags), picture_(dialog_picture(picture)), picture_at_(picture_at) {
    // The templates' 8-point dialog font, in the family the desktop uses.
    QFont small = font();
    small.setPointSize(8);
    setFont(small);
    // Laid out in the templates' own base units, not this font's: the pictures are drawn to
    // that scale (picture 204, 64 by 266 pixels, fills 43 by 164 units) and at fixed pixels.
    setFixedSize(dialog_units_size(template_base_units, width, height));
}

void picture_dialog::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    QPainter painter(this);
    painter.drawImage(picture_at_, picture_);
}

QLabel* picture_dialog::add_text(const QString& text, int left, int top, int width, int height, Qt::Alignment align) {
    auto* label = new QLabel(text, this);
    label->setGeometry(dialog_units_rect(template_base_units, left, top, width, height));
    label->setAlignment(align);
    // A text taller than one line of the font wraps, as a multi-line static text does.
    label->setWordWrap(label->height() >= 2 * label->fontMetrics().height());
    return label;
}

QPushButton* picture_dialog::add_button(const QString& text, int left, int top, int width, int height) {
    auto* button = new QPushButton(text, this);
    button->setGeometry(dialog_units_rect(template_base_units, left, top, width, height));
    return button;
}

QLabel* picture_dialog::add_static_picture(int resource, int left, int top) {
    auto* label = new QLabel(this);
    const QPixmap pixmap = QPixmap::fromImage(dialog_picture(resource));
    label->setPixmap(pixmap);
    const QPoint at(dialog_units_x(left, template_base_units), dialog_units_y(top, template_base_units));
    label->setGeometry(QRect(at, pixmap.size()));
    return label;
}

} // namespace hop
