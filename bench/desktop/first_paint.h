#pragma once
// What the two start-up benchmark programs share: the window size, leaving at the first
// paint, and the resident memory read from /proc.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <string>

namespace hop::bench {

// The top-level window both programs show.
inline constexpr int window_width = 1040;
inline constexpr int window_height = 720;

// Quits the application once the first paint event of the watched widget has been handled
// and its frame flushed (the quit is queued behind them).
class quit_at_first_paint final : public QObject {
public:
    explicit quit_at_first_paint(QObject& watched) { watched.installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        }
        return false;
    }

private:
    bool seen_ = false;
};

// A "Name:   1234 kB" line of /proc/self/status in kB, or -1.
inline long status_kb(const char* name) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return -1;
    char line[256];
    long kb = -1;
    const std::size_t n = std::strlen(name);
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, name, n) == 0 && line[n] == ':') {
            kb = std::strtol(line + n + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    return kb;
}

} // namespace hop::bench
