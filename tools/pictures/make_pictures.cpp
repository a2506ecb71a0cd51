// Draws the program's pictures and icons from our own map data:
//   201.png  142 x 150  the globe over the Atlantic with a route across it (start-up, about)
//   203.png  262 x 132  the North Sea in fine detail beside the same coast in coarse detail,
//                       the zoom that needs the missing maps (Zoom Error)
//   204.png   64 x 266  a strip of the world from the Arctic to the Cape with a route down it
//                       and the program's name (start-up, about)
//   icon-301-N.png      the program icon, N by N for the hicolor sizes of 48 and more, with
//                       transparency (the smaller ones come from hopscope-small.svg)
// The maps come from `hopscope --render` (the program's own renderer over data/maps); this
// tool crops and scales them, draws the routes, and stores 201, 203 and 204 with a colour
// table of exactly 256 entries, so they keep their look wherever only a palette is at hand.
//
//   make_pictures HOPSCOPE_PROGRAM OUTPUT_FOLDER
//
// Run it through `cmake --build BUILD --target pictures`, which passes both and points the
// program at the source tree's data.

#include <QColor>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QRadialGradient>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <unordered_map>
#include <vector>

namespace {

struct place {
    double latitude, longitude; // degrees, north and east positive
};

// The route the pictures show: San Jose, Washington, London, Frankfurt, Nairobi.
const std::vector<place> route = {{37.34, -121.89}, {38.95, -77.45}, {51.47, -0.45}, {50.11, 8.68}, {-1.29, 36.82}};

constexpr int world_width = 831; // world units across the flat map, which fills 831 by 572
constexpr int world_height = 572;

bool fail(const char* what, const QString& detail = {}) {
    std::fprintf(stderr, "make_pictures: %s %s\n", what, qPrintable(detail));
    return false;
}

// Runs the program's picture mode with ARGS into a file of the scratch folder and loads it.
bool render(const QString& program, const QTemporaryDir& scratch, const QStringList& args, QImage& out) {
    const QString file = scratch.filePath(QStringLiteral("render.png"));
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, QStringList{QStringLiteral("--render"), file} + args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return fail("the picture mode failed:", args.join(' '));
    out = QImage(file).convertToFormat(QImage::Format_ARGB32);
    return !out.isNull() || fail("can't read the rendered picture", file);
}

// --- Reduction to a 256-entry colour table (median cut, weighted by pixel count). ---

struct colour_count {
    QRgb rgb;
    int count;
};

int channel(QRgb c, int k) { return k == 0 ? qRed(c) : k == 1 ? qGreen(c) : qBlue(c); }

QList<QRgb> median_cut(const QImage& image) {
    std::unordered_map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) ++counts[row[x] | 0xff000000u];
    }
    std::vector<colour_count> colours;
    for (const auto& [rgb, n] : counts) colours.push_back({rgb, n});
    std::sort(colours.begin(), colours.end(),
              [](const colour_count& a, const colour_count& b) { return a.rgb < b.rgb; });

    struct box {
        std::size_t begin, end;
    };
    std::vector<box> boxes{{0, colours.size()}};
    auto spread = [&](const box& b, int& widest) {
        int best = -1;
        for (int k = 0; k < 3; ++k) {
            int lo = 255, hi = 0;
            for (std::size_t i = b.begin; i < b.end; ++i) {
                lo = std::min(lo, channel(colours[i].rgb, k));
                hi = std::max(hi, channel(colours[i].rgb, k));
            }
            if (hi - lo > best) {
                best = hi - lo;
                widest = k;
            }
        }
        return best;
    };
    while (boxes.size() < 256) {
        // Split the box whose colours spread furthest, weighted by how many pixels it holds.
        std::size_t chosen = boxes.size();
        double chosen_score = 0;
        int chosen_channel = 0;
        for (std::size_t b = 0; b < boxes.size(); ++b) {
            if (boxes[b].end - boxes[b].begin < 2) continue;
            int k = 0;
            const int s = spread(boxes[b], k);
            long pixels = 0;
            for (std::size_t i = boxes[b].begin; i < boxes[b].end; ++i) pixels += colours[i].count;
            const double score = s * std::sqrt(static_cast<double>(pixels));
            if (s > 0 && score > chosen_score) {
                chosen = b;
                chosen_score = score;
                chosen_channel = k;
            }
        }
        if (chosen == boxes.size()) break; // every box holds a single colour
        box b = boxes[chosen];
        std::sort(colours.begin() + static_cast<long>(b.begin), colours.begin() + static_cast<long>(b.end),
                  [k = chosen_channel](const colour_count& x, const colour_count& y) {
                      return channel(x.rgb, k) < channel(y.rgb, k);
                  });
        long total = 0, half = 0;
        for (std::size_t i = b.begin; i < b.end; ++i) total += colours[i].count;
        std::size_t cut = b.begin + 1;
        for (std::size_t i = b.begin; i < b.end - 1; ++i) {
            half += colours[i].count;
            cut = i + 1;
            if (2 * half >= total) break;
        }
        boxes[chosen] = {b.begin, cut};
        boxes.push_back({cut, b.end});
    }

    QList<QRgb> table;
    for (const box& b : boxes) {
        double r = 0, g = 0, bl = 0, n = 0;
        for (std::size_t i = b.begin; i < b.end; ++i) {
            r += qRed(colours[i].rgb) * double(colours[i].count);
            g += qGreen(colours[i].rgb) * double(colours[i].count);
            bl += qBlue(colours[i].rgb) * double(colours[i].count);
            n += colours[i].count;
        }
        table.push_back(qRgb(int(r / n + 0.5), int(g / n + 0.5), int(bl / n + 0.5)));
    }
    // A picture of fewer colours still carries a full table; the spare entries are black.
    while (table.size() < 256) table.push_back(qRgb(0, 0, 0));
    return table;
}

QImage to_256_colours(const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    const QList<QRgb> table = median_cut(image);
    QImage out(image.size(), QImage::Format_Indexed8);
    out.setColorTable(table);
    std::unordered_map<QRgb, uchar> nearest;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        uchar* dest = out.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = row[x] | 0xff000000u;
            auto found = nearest.find(c);
            if (found == nearest.end()) {
                int best = 0;
                long best_d = -1;
                for (int i = 0; i < table.size(); ++i) {
                    const long dr = qRed(c) - qRed(table[i]), dg = qGreen(c) - qGreen(table[i]),
                               db = qBlue(c) - qBlue(table[i]);
                    const long d = dr * dr + dg * dg + db * db;
                    if (best_d < 0 || d < best_d) {
                        best = i;
                        best_d = d;
                    }
                }
                found = nearest.emplace(c, static_cast<uchar>(best)).first;
            }
            dest[x] = found->second;
        }
    }
    return out;
}

bool save(const QImage& image, const QString& folder, const QString& name) {
    const QString path = QDir(folder).filePath(name);
    if (!image.save(path, "PNG")) return fail("can't write", path);
    std::printf("wrote %s (%dx%d)\n", qPrintable(path), image.width(), image.height());
    return true;
}

// --- Routes. ---

struct vec3 {
    double x, y, z;
};

vec3 unit_vector(place p) {
    const double la = p.latitude * std::numbers::pi / 180, lo = p.longitude * std::numbers::pi / 180;
    return {std::cos(la) * std::cos(lo), std::cos(la) * std::sin(lo), std::sin(la)};
}

// Points along the great circle from a to b (spherical interpolation), as latitude/longitude.
std::vector<place> great_circle(place a, place b, int steps) {
    const vec3 u = unit_vector(a), v = unit_vector(b);
    const double omega = std::acos(std::clamp(u.x * v.x + u.y * v.y + u.z * v.z, -1.0, 1.0));
    std::vector<place> out;
    for (int i = 0; i <= steps; ++i) {
        const double t = double(i) / steps;
        const double s = std::sin(omega);
        const double wa = s < 1e-9 ? 1 - t : std::sin((1 - t) * omega) / s;
        const double wb = s < 1e-9 ? t : std::sin(t * omega) / s;
        const vec3 w{wa * u.x + wb * v.x, wa * u.y + wb * v.y, wa * u.z + wb * v.z};
        out.push_back({std::atan2(w.z, std::hypot(w.x, w.y)) * 180 / std::numbers::pi,
                       std::atan2(w.y, w.x) * 180 / std::numbers::pi});
    }
    return out;
}

// The globe as the renderer draws it: centred on longitude lon0 at the equator, radius r
// about (cx, cy). False for a point on the far side.
bool on_globe(place p, double lon0, QPointF centre, double r, QPointF& out) {
    const double la = p.latitude * std::numbers::pi / 180, lo = (p.longitude - lon0) * std::numbers::pi / 180;
    if (std::cos(la) * std::cos(lo) < 0) return false;
    out = {centre.x() + r * std::cos(la) * std::sin(lo), centre.y() - r * std::sin(la)};
    return true;
}

// The flat map: longitude -180 .. 180 and latitude 90 .. -90 over world units.
QPointF on_flat(place p) { return {(p.longitude + 180) / 360 * world_width, (90 - p.latitude) / 180 * world_height}; }

// The route's arcs in red with a dark edge, and a yellow marker at each hop.
template <class Project>
void draw_route(QPainter& painter, Project project, double line_width, double marker_radius) {
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    for (std::size_t i = 0; i + 1 < route.size(); ++i) {
        bool pen_down = false;
        for (const place& p : great_circle(route[i], route[i + 1], 64)) {
            QPointF q;
            if (!project(p, q)) {
                pen_down = false;
                continue;
            }
            if (pen_down)
                path.lineTo(q);
            else
                path.moveTo(q);
            pen_down = true;
        }
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(40, 0, 0), line_width * 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(path);
    painter.setPen(QPen(QColor(255, 48, 32), line_width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(path);
    painter.setPen(QPen(QColor(60, 40, 0), line_width * 0.6));
    painter.setBrush(QColor(255, 230, 40));
    for (const place& p : route) {
        QPointF q;
        if (project(p, q)) painter.drawEllipse(q, marker_radius, marker_radius);
    }
}

// A night sky: a dark blue gradient with a few fixed stars.
void draw_sky(QPainter& painter, QSize size, int stars) {
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(8, 16, 52));
    sky.setColorAt(1, QColor(0, 0, 8));
    painter.fillRect(QRect(QPoint(0, 0), size), sky);
    unsigned seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xffff;
    };
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < stars; ++i) {
        const double x = next() % size.width(), y = next() % size.height();
        const int level = 120 + static_cast<int>(next() % 136);
        painter.setBrush(QColor(level, level, std::min(255, level + 30)));
        painter.drawEllipse(QPointF(x, y), 1.2, 1.2);
    }
}

// Draws the rendered globe (centre and radius known) clipped to its disc at the given place.
void draw_globe(QPainter& painter, const QImage& globe, QPointF globe_centre, double globe_r, QPointF at,
                double scale) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath disc;
    disc.addEllipse(at, globe_r * scale + 0.5, globe_r * scale + 0.5);
    painter.setClipPath(disc);
    painter.translate(at);
    painter.scale(scale, scale);
    painter.drawImage(-globe_centre, globe);
    painter.restore();
    // A thin bright rim lifts the globe off the sky.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(120, 190, 255, 150), std::max(1.0, 3 * scale)));
    painter.drawEllipse(at, globe_r * scale, globe_r * scale);
    painter.restore();
}

// The globe render: 600 by 600 pixels, radius 200 (a third of the width) about the middle,
// turned so that longitude -35 faces the viewer (81 world units of 831 east).
constexpr int globe_render_size = 600;
constexpr double globe_render_radius = globe_render_size / 3;
constexpr int globe_turn = 81;
constexpr double globe_lon0 = -globe_turn * 360.0 / world_width;

bool make_201(const QImage& globe, const QString& folder) {
    // Drawn at three times the size, then scaled down, so lines and edges come out smooth.
    const QSize big(142 * 3, 150 * 3);
    QImage canvas(big, QImage::Format_ARGB32);
    QPainter painter(&canvas);
    draw_sky(painter, big, 40);
    const QPointF at(big.width() / 2.0, big.height() / 2.0 - 4);
    const double scale = 1.0;
    const QPointF render_centre(globe_render_size / 2.0, globe_render_size / 2.0);
    draw_globe(painter, globe, render_centre, globe_render_radius, at, scale);
    draw_route(
        painter, [&](place p, QPointF& q) { return on_globe(p, globe_lon0, at, globe_render_radius * scale, q); }, 6,
        8);
    painter.end();
    return save(to_256_colours(canvas.scaled(142, 150, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)), folder,
                QStringLiteral("201.png"));
}

bool make_203(const QImage& fine, const QImage& world, const QString& folder) {
    // The fine render shows world window 380,90 .. 480,140 over 786 by 396 pixels; the coarse
    // half is the same window cut from the whole-world render (one pixel a world unit) and
    // blown up without smoothing, as the map looks when the detailed files are missing.
    const QSize big(262 * 3, 132 * 3);
    const QRectF window(380, 90, 100, 50);
    QImage canvas(big, QImage::Format_ARGB32);
    QPainter painter(&canvas);
    painter.fillRect(canvas.rect(), QColor(0, 0, 24));
    painter.drawImage(QRectF(0, 0, big.width(), big.height()), fine, QRectF(0, 0, fine.width(), fine.height()));
    const double split = big.width() * 0.55;
    painter.setClipRect(QRectF(split, 0, big.width() - split, big.height()));
    painter.drawImage(QRectF(0, 0, big.width(), big.height()), world, window);
    painter.fillRect(QRectF(split, 0, big.width() - split, big.height()), QColor(90, 0, 0, 70));
    painter.setClipping(false);
    auto project = [&](place p, QPointF& q) {
        const QPointF w = on_flat(p);
        q = {(w.x() - window.x()) / window.width() * big.width(),
             (w.y() - window.y()) / window.height() * big.height()};
        return true;
    };
    draw_route(painter, project, 6, 9);
    // The dividing line and a dashed zoom rectangle over the coarse side.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(255, 230, 40), 4));
    painter.drawLine(QPointF(split, 0), QPointF(split, big.height()));
    painter.setPen(QPen(QColor(255, 230, 40), 5, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(split + 60, 70, big.width() - split - 120, big.height() - 140));
    painter.end();
    return save(to_256_colours(canvas.scaled(262, 132, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)), folder,
                QStringLiteral("203.png"));
}

bool make_204(const QImage& world, const QString& folder) {
    // World units 380 .. 467 across and 40 .. 400 down: from Spitsbergen to the Cape, with
    // Europe and Africa, cut from the whole-world render and scaled to the strip.
    const QRectF window(380, 40, 87, 360);
    const QSize big(64 * 3, 266 * 3);
    QImage canvas(big, QImage::Format_ARGB32);
    QPainter painter(&canvas);
    draw_sky(painter, big, 0);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    // Twice, so the thin lines of the world render stay bright once scaled down.
    painter.drawImage(QRectF(0, 0, big.width(), big.height()), world, window);
    painter.drawImage(QRectF(0, 0, big.width(), big.height()), world, window);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Nairobi lies east of the strip; the route runs London, Frankfurt and south from there.
    auto project = [&](place p, QPointF& q) {
        const QPointF w = on_flat(p);
        q = {(w.x() - window.x()) / window.width() * big.width(),
             (w.y() - window.y()) / window.height() * big.height()};
        return true;
    };
    draw_route(painter, project, 6, 9);
    // The lower part darkens toward the bottom, under the program's name.
    QLinearGradient shade(0, big.height() * 0.5, 0, big.height());
    shade.setColorAt(0, QColor(0, 0, 0, 0));
    shade.setColorAt(1, QColor(0, 0, 30, 230));
    painter.fillRect(canvas.rect(), shade);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPixelSize(64);
    painter.setFont(font);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.translate(big.width() / 2.0 + 22, big.height() - 24);
    painter.rotate(-90);
    painter.setPen(QColor(255, 230, 40));
    painter.drawText(QPointF(0, 0), QStringLiteral("Hopscope"));
    painter.end();
    return save(to_256_colours(canvas.scaled(64, 266, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)), folder,
                QStringLiteral("204.png"));
}

// The program icon: the globe with the route, on a transparent ground, in the hicolor sizes
// from 48 pixels up (below that a map's coastlines only blur: the small sizes are drawn from
// resources/pictures/hopscope-small.svg instead). Icons keep their full colours and alpha:
// themes and docks blend them with any background.
bool make_icons(const QImage& globe, const QString& folder) {
    const QPointF render_centre(globe_render_size / 2.0, globe_render_size / 2.0);
    for (int size : {48, 64, 128, 256}) {
        const int big = size * 4;
        QImage canvas(big, big, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        const double r = big * 0.47;
        const QPointF at(big / 2.0, big / 2.0);
        draw_globe(painter, globe, render_centre, globe_render_radius, at, r / globe_render_radius);
        const double line = big * 0.016;
        draw_route(
            painter, [&](place p, QPointF& q) { return on_globe(p, globe_lon0, at, r, q); }, line, line * 1.3);
        painter.end();
        const QImage icon = canvas.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .convertToFormat(QImage::Format_ARGB32);
        if (!save(icon, folder, QStringLiteral("icon-301-%1.png").arg(size))) return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fputs("usage: make_pictures HOPSCOPE_PROGRAM OUTPUT_FOLDER\n", stderr);
        return 2;
    }
    const QString program = QString::fromLocal8Bit(argv[1]);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    QTemporaryDir scratch;
    if (!scratch.isValid() || !QDir().mkpath(folder)) return fail("can't make the folders") ? 0 : 1;

    QImage globe, world, fine;
    const QString size = QStringLiteral("%1x%1").arg(globe_render_size);
    if (!render(program, scratch,
                {QStringLiteral("--globe"), QStringLiteral("--size"), size, QStringLiteral("--rotate"),
                 QString::number(globe_turn)},
                globe))
        return 1;
    if (!render(program, scratch, {QStringLiteral("--size"), QStringLiteral("831x572")}, world)) return 1;
    if (!render(program, scratch,
                {QStringLiteral("--size"), QStringLiteral("786x396"), QStringLiteral("--zoom-window"),
                 QStringLiteral("380,90,480,140")},
                fine))
        return 1;

    const bool ok = make_201(globe, folder) && make_203(fine, world, folder) && make_204(world, folder) &&
                    make_icons(globe, folder);
    return ok ? 0 : 1;
}
