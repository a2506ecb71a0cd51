#pragma once
// What the start-up dialog, the about box and the Zoom Error dialog share: one of the
// program's pictures painted at a fixed place of the client area, an 8-point font, the
// layout in dialog units, and the program's message box.

#include <QDialog>
#include <QIcon>
#include <QImage>
#include <QPoint>
#include <QString>

class QLabel;
class QPushButton;

namespace hop {

// Picture RESOURCE (201, 203 or 204) of the program's resources, with its 256-entry colour
// table; a null image when there is none of that number.
QImage dialog_picture(int resource);

// The program icon (301) in every size it is drawn in.
QIcon program_icon();

// A message box owned by OWNER with the caption "Hopscope" and an OK button; returns once it
// is closed.
void show_message(QWidget* owner, const QString& text);

class picture_dialog : public QDialog {
    Q_OBJECT
public:
    // The client area is width by height dialog units; the picture's top-left corner is
    // PICTURE_AT, in pixels from the client area's top-left corner.
    picture_dialog(QWidget* parent, Qt::WindowFlags flags, int width, int height, int picture, QPoint picture_at);

    const QImage& picture() const { return picture_; }
    QPoint picture_place() const { return picture_at_; }

protected:
    void paintEvent(QPaintEvent* event) override;

    // Controls placed by their template rectangle (dialog units).
    QLabel* add_text(const QString& text, int left, int top, int width, int height,
                     Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop);
    QPushButton* add_button(const QString& text, int left, int top, int width, int height);
    // A picture shown at its own size with its top-left corner at (left, top) dialog units,
    // as a static picture control shows one.
    QLabel* add_static_picture(int resource, int left, int top);

private:
    QImage picture_;
    QPoint picture_at_;
};

} // namespace hop
