#include "desktop/windows/ui_thread_windows.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace hop {

namespace {

// The event a worker posts to wake the UI thread for its queued call.
QEvent::Type queued_call_event() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

} // namespace

// Receives the workers' wake-up events on the UI thread. The event carries nothing: the calls
// are in the queue, under the mutex. Events still posted when it goes are dropped with it.
class ui_thread_windows::call_pump final : public QObject {
public:
    explicit call_pump(ui_thread_windows& windows) : windows_(windows) {}

    bool event(QEvent* event) override {
        if (event->type() != queued_call_event()) return QObject::event(event);
        windows_.run_queued_calls();
        return true;
    }

private:
    ui_thread_windows& windows_;
};

ui_thread_windows::ui_thread_windows(QObject& ui, output_rows& rows, trace_shell& shell)
    : ui_(ui), rows_(rows), shell_(shell), pump_(std::make_unique<call_pump>(*this)) {
    pump_->moveToThread(ui_.thread());
}

ui_thread_windows::~ui_thread_windows() = default;

void ui_thread_windows::run_on_ui(const std::function<void()>& call) {
    if (QThread::currentThread() == ui_.thread()) {
        call();
        return;
    }
    forwarded_call forwarded{&call};
    std::unique_lock lock(mutex_);
    if (detached_.load()) return;
    queue_.push_back(&forwarded);
    lock.unlock();
    QCoreApplication::postEvent(pump_.get(), new QEvent(queued_call_event()));
    lock.lock();
    // A detach frees a call the UI thread has not started; one it runs is waited for, since
    // it reads what `call` refers to.
    changed_.wait(lock, [&] { return forwarded.done || (detached_.load() && !forwarded.running); });
    if (!forwarded.done) queue_.erase(std::find(queue_.begin(), queue_.end(), &forwarded));
}

void ui_thread_windows::run_queued_calls() {
    std::unique_lock lock(mutex_);
    // After a detach the queued calls stay for their workers to take back.
    while (!detached_.load() && !queue_.empty()) {
        forwarded_call* next = queue_.front();
        queue_.pop_front();
        next->running = true;
        lock.unlock();
        (*next->call)();
        lock.lock();
        next->done = true;
        changed_.notify_all();
    }
}

void ui_thread_windows::detach() {
    {
        const std::lock_guard lock(mutex_);
        detached_.store(true);
    }
    changed_.notify_all();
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

void ui_thread_windows::trace_running(bool running) {
    run_on_ui([&] { shell_.trace_running(running); });
}

void ui_thread_windows::mark_modified() {
    run_on_ui([&] { shell_.mark_modified(); });
}

void ui_thread_windows::wait_for_worker(const busy_state& busy) {
    while (busy.tracing != 0) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace hop
