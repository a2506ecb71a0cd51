// The pure red pixels (RGB 255, 0, 0: the colour routes and hop markers are drawn in) of a
// rectangle, taken from the X screen or from a PNG file, so a shell test can compare what the
// desktop program shows with what the picture mode draws.
//
//   red_pixels screen X Y W H    the rectangle of the X screen in $DISPLAY
//   red_pixels file PNG X Y W H  the rectangle of a picture
//   red_pixels corner X Y W H    where the black canvas starts in that rectangle of the screen
//   red_pixels shot PNG          the whole screen saved as a picture, for a person to look at
//
// Prints one line: COUNT LEFT TOP WIDTH HEIGHT SHAPE, the number of red pixels, their
// bounding box relative to the rectangle and a hash of their positions relative to that box
// (the same drawing anywhere in the rectangle gives the same SHAPE). With no red pixel the
// line is "0 - - - - -". `corner` prints LEFT TOP of the black area that begins under the
// menu bar and inside the map window's frame: the first black pixel down the rectangle's
// fifth column, and then along the row four pixels below it ("- -" when there is none).
// Exit status 2 for a usage error, 1 when the picture can't be had.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool to_int(const char* text, int& value) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < 0 || v > 100000) return false;
    value = static_cast<int>(v);
    return true;
}

int usage() {
    std::fprintf(stderr,
                 "usage: red_pixels screen X Y W H | red_pixels file PNG X Y W H | red_pixels corner X Y W H | "
                 "red_pixels shot PNG\n");
    return 2;
}

void print_red(const QImage& picture) {
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    long count = 0;
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xffffffu) == 0xff0000u) {
                ++count;
                if (x < left) left = x;
                if (x > right) right = x;
                if (y < top) top = y;
                if (y > bottom) bottom = y;
            }
    if (count == 0) {
        std::printf("0 - - - - -\n");
        return;
    }
    // FNV-1a over the positions within the bounding box, row by row.
    std::uint64_t hash = 14695981039346656037ull;
    const auto mix = [&hash](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            hash ^= (v >> (8 * i)) & 0xffu;
            hash *= 1099511628211ull;
        }
    };
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            if ((image.pixel(x, y) & 0xffffffu) == 0xff0000u) {
                mix(static_cast<std::uint32_t>(x - left));
                mix(static_cast<std::uint32_t>(y - top));
            }
    std::printf("%ld %d %d %d %d %016llx\n", count, left, top, right - left + 1, bottom - top + 1,
                static_cast<unsigned long long>(hash));
}

bool black(const QImage& image, int x, int y) { return (image.pixel(x, y) & 0xffffffu) == 0; }

void print_corner(const QImage& picture) {
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    constexpr int inset = 4;
    int top = -1;
    for (int y = 0; y < image.height() && inset < image.width(); ++y)
        if (black(image, inset, y)) {
            top = y;
            break;
        }
    int left = -1;
    if (top >= 0 && top + inset < image.height())
        for (int x = 0; x < image.width(); ++x)
            if (black(image, x, top + inset)) {
                left = x;
                break;
            }
    if (left < 0) {
        std::printf("- -\n");
        return;
    }
    std::printf("%d %d\n", left, top);
}

} // namespace

// The whole X screen of $DISPLAY written to `path` as PNG, for a person to look at.
int save_screen(int argc, char** argv, const char* path) {
    QGuiApplication app(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr || !screen->grabWindow(0).save(QString::fromLocal8Bit(path), "PNG")) {
        std::fprintf(stderr, "red_pixels: can't save the screen to %s\n", path);
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    if (std::strcmp(argv[1], "shot") == 0) return argc == 3 ? save_screen(argc, argv, argv[2]) : usage();
    const bool corner = std::strcmp(argv[1], "corner") == 0;
    const bool from_screen = corner || std::strcmp(argv[1], "screen") == 0;
    if (!from_screen && std::strcmp(argv[1], "file") != 0) return usage();
    const int first = from_screen ? 2 : 3;
    if (argc != first + 4) return usage();
    int x = 0, y = 0, w = 0, h = 0;
    if (!to_int(argv[first], x) || !to_int(argv[first + 1], y) || !to_int(argv[first + 2], w) ||
        !to_int(argv[first + 3], h) || w == 0 || h == 0)
        return usage();

    QImage picture;
    if (from_screen) {
        QGuiApplication app(argc, argv);
        QScreen* screen = QGuiApplication::primaryScreen();
        if (screen == nullptr) {
            std::fprintf(stderr, "red_pixels: no screen\n");
            return 1;
        }
        picture = screen->grabWindow(0, x, y, w, h).toImage();
        if (picture.width() != w || picture.height() != h) {
            std::fprintf(stderr, "red_pixels: the screen gave %dx%d, not %dx%d\n", picture.width(), picture.height(), w,
                         h);
            return 1;
        }
    } else {
        const QImage whole(QString::fromLocal8Bit(argv[2]));
        if (whole.isNull()) {
            std::fprintf(stderr, "red_pixels: can't read %s\n", argv[2]);
            return 1;
        }
        if (x + w > whole.width() || y + h > whole.height()) {
            std::fprintf(stderr, "red_pixels: %s is %dx%d, smaller than the rectangle\n", argv[2], whole.width(),
                         whole.height());
            return 1;
        }
        picture = whole.copy(x, y, w, h);
    }
    if (corner)
        print_corner(picture);
    else
        print_red(picture);
    return 0;
}
