#include "platform/qt/picture_file.h"

#include <QGuiApplication>
#include <QImage>

#include "platform/qt/qpainter_surface.h"

namespace hop {

headless_gui::headless_gui() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QGuiApplication keeps a reference to its argument count and strings for its life.
    static int argc = 1;
    static char name[] = "hopscope";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QGuiApplication>(argc, argv);
}

headless_gui::~headless_gui() = default;

std::unique_ptr<picture_file> picture_file::make(int width, int height) {
    std::unique_ptr<picture_file> file(new picture_file);
    file->image_ = std::make_unique<QImage>(width, height, QImage::Format_RGB32);
    if (file->image_->isNull()) return nullptr;
    file->surface_ = std::make_unique<qpainter_surface>(*file->image_);
    return file;
}

picture_file::~picture_file() = default;

drawing_surface& picture_file::surface() { return *surface_; }

bool picture_file::save_png(const std::string& path) {
    surface_.reset(); // the painter ends before the image is read
    return image_->save(QString::fromLocal8Bit(path.c_str()), "PNG");
}

} // namespace hop
