#include "platform/qt/picture_file.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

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
// zlib's level 1 (Qt maps a PNG quality of 80 to it): a 1920 by 1080 map is written in about
// two thirds of the time of the default level, in a file about 1.7 times as large.
constexpr int png_quality = 80;

// The image as PNG bytes, or empty when it could not be encoded.
QByteArray png_bytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG", png_quality)) return {};
    return bytes;
}

// The image as an SVG document of its size (SVG Tiny 1.2, as Qt's generator writes it): one
// image element holding the PNG, its view box the image's size, its width and height that size
// at 96 pixels an inch. Written here rather than through QSvgGenerator, whose PNG is packed at
// zlib's slow default level. False when the device could not write.
bool write_svg(const QImage& image, QIODevice& out) {
    const QByteArray png = png_bytes(image);
    if (png.isEmpty()) return false;
    const QByteArray w = QByteArray::number(image.width()), h = QByteArray::number(image.height());
    auto mm = [](int pixels) { return QByteArray::number(pixels * 25.4 / picture_dpi, 'g', 6); };
    QByteArray svg = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n<svg width=\"" + mm(image.width()) +
                     "mm\" height=\"" + mm(image.height()) + "mm\"\n viewBox=\"0 0 " + w + " " + h +
                     "\"\n xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                     "version=\"1.2\" baseProfile=\"tiny\">\n<title>Hopscope map</title>\n<image x=\"0\" y=\"0\" "
                     "width=\"" +
                     w + "\" height=\"" + h +
                     "\" preserveAspectRatio=\"none\" image-rendering=\"optimizeSpeed\" "
                     "xlink:href=\"data:image/png;base64,";
    svg += png.toBase64();
    svg += "\" />\n</svg>\n";
    return out.write(svg) == svg.size();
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
    case picture_format::png: return image.save(&out, "PNG", png_quality);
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
