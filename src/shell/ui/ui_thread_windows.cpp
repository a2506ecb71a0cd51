/*
 * Carries calls from a worker thread to the windows by wrapping each in a lambda and passing it to
 * run_on_ui, which calls it directly or posts it to the UI thread's event loop and blocks. The
 * list calls take one more step through on_lines. wait_for_worker is the other end: it keeps that
 * event loop turning so that blocked calls can return.
 */
#include "shell/ui/ui_thread_windows.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <chrono>
#include <string>
#include <thread>

namespace hop {

ui_thread_windows::ui_thread_windows(QObject& ui, output_rows& rows, trace_shell& shell)
    : ui_(ui), rows_(rows), shell_(shell) {}

void ui_thread_windows::run_on_ui(const std::function<void()>& call) {
    // Tested before the detached flag, so the UI thread's own calls still go through after detach.
    // A blocking queued call to one's own thread would deadlock.
    if (QThread::currentThread() == ui_.thread()) {
        call();
        return;
    }
    if (detached_.load()) return;
    // Blocking also keeps the callers' by-reference captures and string views alive until the call
    // has run.
    QMetaObject::invokeMethod(&ui_, call, Qt::BlockingQueuedConnection);
}

void ui_thread_windows::add_hop_row(const hop_t& hop) {
    run_on_ui([&] { rows_.add_hop_row(hop); });
}

void ui_thread_windows::add_message_row(std::string_view text, std::int32_t colour, row_kind kind) {
    run_on_ui([&] { rows_.add_message_row(text, colour, kind); });
}

void ui_thread_windows::clear_rows() {
    run_on_ui([&] { rows_.clear_rows(); });
}

void ui_thread_windows::list_hop_rows(const hop_t* first) {
    run_on_ui([&] { rows_.list_hop_rows(first); });
}

void ui_thread_windows::on_lines(const std::function<void(trace_list_lines&)>& call) {
    run_on_ui([&] {
        if (lines_ != nullptr) call(*lines_);
    });
}

void ui_thread_windows::append_line(std::string_view text) {
    on_lines([&](trace_list_lines& lines) { lines.append_line(text); });
}

void ui_thread_windows::remove_line(int index) {
    on_lines([&](trace_list_lines& lines) { lines.remove_line(index); });
}

void ui_thread_windows::clear_lines() {
    on_lines([](trace_list_lines& lines) { lines.clear_lines(); });
}

void ui_thread_windows::select_line(int index) {
    on_lines([&](trace_list_lines& lines) { lines.select_line(index); });
}

void ui_thread_windows::clear_selection() {
    on_lines([](trace_list_lines& lines) { lines.clear_selection(); });
}

void ui_thread_windows::refresh_info() {
    run_on_ui([&] { shell_.refresh_info(); });
}

void ui_thread_windows::set_status_text(std::string_view text) {
    run_on_ui([&] { shell_.set_status_text(text); });
}

void ui_thread_windows::enable_menu_item(int id, bool enabled) {
    run_on_ui([&] { shell_.enable_menu_item(id, enabled); });
}

void ui_thread_windows::mark_modified() {
    run_on_ui([&] { shell_.mark_modified(); });
}

void ui_thread_windows::wait_for_worker(const view_state& view) {
    while (view.tracing != 0) {
        // A call that passed the detached check just before detach is still posted, and only this
        // lets it finish. User input stays queued, so no command starts meanwhile.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace hop
