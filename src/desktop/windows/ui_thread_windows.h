#pragma once
// The trace worker's way to the windows: every call of the trace store and engine on the
// output rows, the trace list lines and the rest of the shell runs on the UI thread, and the
// worker waits for it, so a hop is listed before the next probe goes out. Calls made on the
// UI thread itself run at once.
//
// The hand-over is our own: the worker queues its call under a mutex, wakes the UI thread
// with a posted event and waits on a condition variable until the UI thread has run the call
// and marked it done under the same mutex. The worker's writes before the call, the call on
// the UI thread and the worker's reads after it are ordered by that mutex, which race
// detectors see (Qt's own queue is invisible to them, Qt not being built for them).
//
// A UI thread that waits for the worker must not leave it waiting in such a call: closing
// first detaches the forwarding, after which the worker's calls return at once without
// reaching the windows; a call queued but not yet started is dropped and its worker freed,
// and one already running on the UI thread is finished first. While it waits the UI thread
// runs the calls queued meanwhile (wait_for_worker), so a wait without a detach ends too.

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "map/view_state.h"
#include "tracing/busy_state.h"
#include "tracing/trace_sinks.h"

namespace hop {

class ui_thread_windows final : public output_rows, public trace_list_lines, public trace_shell {
public:
    // `ui` lives on the UI thread; `rows` and `shell` are the windows behind it. The trace list
    // lines go nowhere until set_lines gives them the trace list window.
    ui_thread_windows(QObject& ui, output_rows& rows, trace_shell& shell);
    ~ui_thread_windows() override;

    // The trace list window behind the list calls; null drops them. UI thread, before any
    // worker runs.
    void set_lines(trace_list_lines* lines) { lines_ = lines; }

    void add_hop_row(const hop_t& hop) override;
    void add_message_row(std::string_view text, std::int32_t colour, row_kind kind) override;
    void clear_rows() override;
    void list_hop_rows(const hop_t* first) override;

    void append_line(std::string_view text) override;
    void remove_line(int index) override;
    void clear_lines() override;
    void select_line(int index) override;
    void clear_selection() override;

    void refresh_info() override;
    void set_status_text(std::string_view text) override;
    void trace_running(bool running) override;
    void mark_modified() override;

    // From now on calls from other threads return at once; those queued and not yet started
    // are dropped, and their workers return too. A call running on the UI thread finishes.
    void detach();
    bool detached() const { return detached_.load(); }

    // On the UI thread: runs the calls queued by the worker until `busy.tracing` is clear,
    // so a worker that has been asked to stop can finish. Detach first when the windows must
    // no longer change.
    static void wait_for_worker(const busy_state& busy);

private:
    // A worker's call waiting for the UI thread. It lives on the worker's stack: the worker
    // leaves only once the call is done, or has taken it out of the queue unstarted, so the
    // UI thread never reaches it after the worker has returned.
    struct forwarded_call {
        const std::function<void()>* call;
        bool running = false;
        bool done = false;
    };
    class call_pump;

    void run_on_ui(const std::function<void()>& call);
    // On the UI thread: runs the queued calls one by one, each outside the lock.
    void run_queued_calls();
    // `call` with the trace list window, on the UI thread; nothing without one.
    void on_lines(const std::function<void(trace_list_lines&)>& call);

    QObject& ui_;
    output_rows& rows_;
    trace_shell& shell_;
    trace_list_lines* lines_ = nullptr;
    std::atomic<bool> detached_{false};

    std::mutex mutex_;
    std::condition_variable changed_; // a call done, or the detach
    std::deque<forwarded_call*> queue_;
    // Lives on the UI thread and runs the queue when a worker's event reaches it.
    std::unique_ptr<call_pump> pump_;
};

} // namespace hop
