#pragma once
// A picture drawn without a window and written to a file, for the headless picture mode: the
// font system it needs, and a drawing surface over an image of its own.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/drawing_surface.h"

class QGuiApplication;
class QImage;

namespace hop {

class qpainter_surface;

// Qt's GUI application for the life of the object, on the offscreen platform unless
// QT_QPA_PLATFORM names another: text needs a font system, which needs one, but no display.
class headless_gui {
public:
    headless_gui();
    ~headless_gui();
    headless_gui(const headless_gui&) = delete;
    headless_gui& operator=(const headless_gui&) = delete;

private:
    std::unique_ptr<QGuiApplication> app_;
};

// PNG and JPEG hold the pixels; SVG and PDF hold the same picture, drawn by the same surface,
// as one image at the picture's size (the SVG's view box is that size at 96 pixels an inch,
// the PDF's page that many points), so they look alike to the pixel.
enum class picture_format { png, jpeg, svg, pdf };

// The format a picture's file name asks for by its extension, in any case: .png, .jpg and
// .jpeg, .svg, .pdf; "-" (standard output) is PNG. None for any other name.
std::optional<picture_format> picture_format_of(std::string_view path);
// The format called `name` ("png", "jpeg", "svg", "pdf"), or none.
std::optional<picture_format> picture_format_named(std::string_view name);

// Writes `image` to `path` in `format` (as picture_file::save writes its own); a file that
// could not be written whole is removed. False when it cannot be written.
bool write_picture_file(const QImage& image, picture_format format, const std::string& path);

// A width by height picture in 32-bit RGB and the surface that draws into it.
class picture_file {
public:
    // Null when no memory could be had for the picture.
    static std::unique_ptr<picture_file> make(int width, int height);
    ~picture_file();

    drawing_surface& surface();
    // Ends the drawing and writes the picture to `path` in `format`, or to the open descriptor
    // `fd` when `path` is "-"; false when it cannot.
    bool save(const std::string& path, picture_format format, int fd = 1);

private:
    picture_file() = default;
    std::unique_ptr<QImage> image_;
    std::unique_ptr<qpainter_surface> surface_;
};

} // namespace hop
