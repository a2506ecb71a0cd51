#pragma once
// What the main-window tests share: one main window over its own settings file, an answerer
// for the message boxes it opens, a scripted file chooser, trace files written as text, and
// the names and ICMP service of a trace without a network.

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "desktop/panel/side_panel.h"
#include "desktop/settings.h"
#include "desktop/trace_views/trace_list_window.h"
#include "desktop/trace_views/trace_output_window.h"
#include "desktop/windows/main_window.h"
#include "platform/icmp_prober.h"
#include "platform/name_service.h"
#include "platform/stop_scope.h"

namespace hop::test {

inline constexpr int screen_width = 1000;
inline constexpr int screen_height = 700;

// One main window over its own settings file, shown.
struct window_under_test {
    explicit window_under_test(const QString& file) {
        load_settings(file, *view, settings, screen_width, screen_height);
        window = std::make_unique<main_window>(*view, settings, file);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    std::unique_ptr<desktop_state> view = std::make_unique<desktop_state>();
    settings_t settings;
    std::unique_ptr<main_window> window;

    QStringList lines() const {
        QStringList out;
        const trace_list_window& list = window->trace_list();
        for (int i = 0; i < list.line_count(); ++i) out << QString::fromStdString(list.line_text(i));
        return out;
    }
    // The first cells of the output rows.
    QStringList rows() const {
        QStringList out;
        const trace_output_window& output = window->output();
        for (int i = 0; i < output.row_total(); ++i) out << QString::fromStdString(output.row(i).cells[0]);
        return out;
    }
    bool enabled(int id) const { return window->menu_action(id)->isEnabled(); }
    bool checked(int id) const { return window->menu_action(id)->isChecked(); }
};

// Answers the message boxes the window opens, in order, with the buttons given, and keeps
// each box's text. A box beyond the answers is closed with its escape button and counted.
class box_answerer {
public:
    explicit box_answerer(std::deque<QMessageBox::StandardButton> answers = {}) : answers_(std::move(answers)) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
        timer_.start();
    }
    QStringList texts;
    QStringList captions;
    // Each box's Return and Escape answers (NoButton when it has none).
    QList<QMessageBox::StandardButton> defaults;
    QList<QMessageBox::StandardButton> escapes;
    int unexpected = 0;

private:
    void look() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) return;
        texts << box->text();
        captions << box->windowTitle();
        defaults << box->standardButton(box->defaultButton());
        escapes << box->standardButton(box->escapeButton());
        if (answers_.empty()) {
            ++unexpected;
            box->button(QMessageBox::Ok) != nullptr ? box->button(QMessageBox::Ok)->click() : box->reject();
            return;
        }
        const QMessageBox::StandardButton answer = answers_.front();
        answers_.pop_front();
        box->button(answer)->click();
    }
    std::deque<QMessageBox::StandardButton> answers_;
    QTimer timer_;
};

// A file chooser that gives the next path of its script for each dialog (empty: cancelled),
// noting which dialogs were asked for and what the window's busy flag and menu were then.
struct scripted_chooser {
    std::deque<QString> paths;
    QStringList asked; // "open", "save_as", "import", "export" or "statistics", in order
    QList<int> opening_flags;
    QList<bool> new_enabled;

    file_chooser bind(window_under_test& t) {
        return [this, &t](QWidget* owner, file_dialog_kind kind) {
            asked << (kind == file_dialog_kind::open             ? "open"
                      : kind == file_dialog_kind::save_as        ? "save_as"
                      : kind == file_dialog_kind::import_results ? "import"
                      : kind == file_dialog_kind::export_file    ? "export"
                                                                 : "statistics");
            opening_flags << t.view->busy.opening_file.get();
            new_enabled << t.enabled(command_id::new_traces);
            if (owner != t.window.get()) return QString();
            if (paths.empty()) return QString();
            QString next = paths.front();
            paths.pop_front();
            return next;
        };
    }
};

inline std::uint32_t address_of(const char* dotted_text) { return inet_addr(dotted_text); }

// The names of a trace without a network: "dest" is 192.0.2.9; nothing has a reverse name.
class fixed_names final : public name_service {
public:
    std::optional<resolved_host> resolve(const std::string& host, family_choice) override {
        if (host == "dest") return resolved_host{ip_address::from_network_order(address_of("192.0.2.9")), 0};
        return std::nullopt;
    }
    std::optional<std::string> reverse_name(const ip_address&) override { return std::nullopt; }
};

// TTL 1 answers at once from 192.0.2.1; every later probe waits until the trace is asked to
// stop, so the trace runs until Stop.
class waiting_prober final : public icmp_prober {
public:
    explicit waiting_prober(std::atomic<int>& probes) : probes_(probes) {}
    probe_reply send_echo(const ip_address&, int ttl, int, int, std::uint32_t) override {
        ++probes_;
        probe_reply reply;
        if (ttl == 1) {
            reply.kind = reply_kind::time_exceeded;
            reply.address = ip_address::from_network_order(address_of("192.0.2.1"));
            reply.rtt_us = 3000;
            return reply;
        }
        while (!stop_requested_here()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return reply; // a timeout
    }

private:
    std::atomic<int>& probes_;
};

inline void write_text(const QString& path, const QByteArray& text) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(text), text.size());
}

inline QByteArray read_text(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// Two traces: alpha through r1 to a1, and beta through b0 and a timeout to b1; the time
// texts as the engine makes them ("%4dms").
inline const QByteArray two_traces =
    "2 alpha 3 0 r1 10.0.0.1    3ms 0 a1 10.0.0.2   12ms 16711680 Done "
    "beta 4 0 b0 10.0.0.5    7ms 255 Timed out. Retrying...  0 b1 10.0.0.3   45ms "
    "16711680 Done ";
// The same traces as the program writes them back: the times' leading blanks were separators.
inline const QByteArray two_traces_written =
    "2 alpha 3 0 r1 10.0.0.1 3ms 0 a1 10.0.0.2 12ms 16711680 Done "
    "beta 4 0 b0 10.0.0.5 7ms 255 Timed out. Retrying...  0 b1 10.0.0.3 "
    "45ms 16711680 Done ";

} // namespace hop::test
