#include "platform/qt/picture_file.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgGenerator>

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
    return picture_format_named(extension);
}

std::optional<picture_format> picture_format_named(std::string_view name) {
    if (name == "png") return picture_format::png;
    if (name == "jpeg") return picture_format::jpeg;
    if (name == "svg") return picture_format::svg;
    if (name == "pdf") return picture_format::pdf;
    return std::nullopt;
}

namespace {

constexpr int picture_dpi = 96;

// The image as an SVG document of its size; false when the device could not write.
bool write_svg(const QImage& image, QIODevice& out) {
    QSvgGenerator svg;
    svg.setOutputDevice(&out);
    svg.setSize(image.size());
    svg.setViewBox(QRect(QPoint(0, 0), image.size()));
    svg.setResolution(picture_dpi);
    svg.setTitle(QStringLiteral("Hopscope map"));
    QPainter painter;
    if (!painter.begin(&svg)) return false;
    painter.drawImage(QPoint(0, 0), image);
    return painter.end();
}

// The image as a one-page PDF whose page is the image's size with a pixel a point: a page's
// size is whole points, so any other scale would cut or stretch the picture.
bool write_pdf(const QImage& image, QIODevice& out) {
    QPdfWriter pdf(&out);
    pdf.setResolution(72);
    pdf.setTitle(QStringLiteral("Hopscope map"));
    pdf.setCreator(QStringLiteral("Hopscope"));
    pdf.setPageSize(QPageSize(image.size(), QPageSize::Point, QString(), QPageSize::ExactMatch));
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter;
    if (!painter.begin(&pdf)) return false;
    // Kept whole (Flate, not JPEG): a map's thin lines and flat colours blur under JPEG.
    painter.setRenderHint(QPainter::LosslessImageRendering);
    painter.drawImage(QRect(QPoint(0, 0), image.size()), image);
    return painter.end();
}

bool write_picture(const QImage& image, picture_format format, QIODevice& out) {
    switch (format) {
    case picture_format::png: return image.save(&out, "PNG");
    case picture_format::jpeg: return image.save(&out, "JPEG");
    case picture_format::svg: return write_svg(image, out);
    case picture_format::pdf: return write_pdf(image, out);
    }
    return false;
}

} // namespace

bool write_picture_file(const QImage& image, picture_format format, const std::string& path) {
    QFile out(QString::fromLocal8Bit(path.c_str()));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    bool written = write_picture(image, format, out) && out.flush();
    out.close();
    written = written && out.error() == QFileDevice::NoError;
    if (!written) out.remove();
    return written;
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
    if (path == "-") {
        QFile out;
        return out.open(fd, QIODevice::WriteOnly) && write_picture(*image_, format, out) && out.flush();
    }
    return write_picture_file(*image_, format, path);
}

} // namespace hop
