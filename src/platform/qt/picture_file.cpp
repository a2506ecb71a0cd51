#include "platform/qt/picture_file.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <cctype>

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

std::optional<picture_format> picture_format_of(std::string_view path) {
    if (path == "-") return picture_format::png;
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::nullopt;
    std::string extension(path.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == "png") return picture_format::png;
    if (extension == "jpg" || extension == "jpeg") return picture_format::jpeg;
    return std::nullopt;
}

std::unique_ptr<picture_file> picture_file::make(int width, int height) {
    std::unique_ptr<picture_file> file(new picture_file);
    file->image_ = std::make_unique<QImage>(width, height, QImage::Format_RGB32);
    if (file->image_->isNull()) return nullptr;
    file->surface_ = std::make_unique<qpainter_surface>(*file->image_);
    return file;
}

picture_file::~picture_file() = default;

drawing_surface& picture_file::surface() { return *surface_; }

bool picture_file::save(const std::string& path, picture_format format, int fd) {
    surface_.reset(); // the painter ends before the image is read
    const char* name = format == picture_format::jpeg ? "JPEG" : "PNG";
    if (path != "-") return image_->save(QString::fromLocal8Bit(path.c_str()), name);
    QFile out;
    return out.open(fd, QIODevice::WriteOnly) && image_->save(&out, name) && out.flush();
}

} // namespace hop
