#pragma once
// The trace worker's way to the windows: every call of the trace store and engine on the
// output rows, the trace list lines and the rest of the shell runs on the UI thread, and the
// worker waits for it (a blocking queued call), so a hop is listed before the next probe
// goes out. Calls made on the UI thread itself run at once.
//
// A UI thread that waits for the worker must not leave it waiting in such a call: closing
// first detaches the forwarding, after which the worker's calls return at once without
// reaching the windows, and the UI thread runs the calls already queued while it waits
// (wait_for_worker).

#include <QObject>

#include <atomic>
#include <functional>

#include "map/view_state.h"
#include "tracing/trace_sinks.h"

namespace hop {

class ui_thread_windows final : public output_rows, public trace_list_lines, public trace_shell {
public:
    // `ui` lives on the UI thread; `rows` and `shell` are the windows behind it. The trace list
    // lines go nowhere until set_lines gives them the trace list window.
    ui_thread_windows(QObject& ui, output_rows& rows, trace_shell& shell);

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
    void enable_menu_item(int id, bool enabled) override;
    void mark_modified() override;

    // From now on calls from other threads return at once.
    void detach() { detached_.store(true); }
    bool detached() const { return detached_.load(); }

    // On the UI thread: runs the calls queued by the worker until `view.tracing` is clear,
    // so a worker that has been asked to stop can finish. Detach first when the windows must
    // no longer change.
    static void wait_for_worker(const view_state& view);

private:
    void run_on_ui(const std::function<void()>& call);
    // `call` with the trace list window, on the UI thread; nothing without one.
    void on_lines(const std::function<void(trace_list_lines&)>& call);

    QObject& ui_;
    output_rows& rows_;
    trace_shell& shell_;
    trace_list_lines* lines_ = nullptr;
    std::atomic<bool> detached_{false};
};

} // namespace hop
