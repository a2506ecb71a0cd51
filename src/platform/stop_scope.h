#pragma once
// Stopping a thread's blocking work from outside. A trace worker installs its stop flag with
// a stop_scope; while it lives, the waits of that thread (a probe waiting for its answer, a
// name or LOC look-up) watch the flag and give up soon after it is set. Setting the flag is
// one atomic store, which a signal handler may make; the waiters look at it every few
// milliseconds instead of being woken.
//
// The C library's resolver calls (getaddrinfo, getnameinfo, res_nsearch) cannot be
// interrupted. run_abandonable runs such a call on a thread of its own and waits for it or
// for the flag; a call given up on finishes later on its thread and its result is dropped.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <system_error>
#include <type_traits>
#include <utility>

namespace hop {

// How often a wait looks at the stop flag.
inline constexpr std::chrono::milliseconds stop_poll_slice{20};

namespace detail {
inline thread_local const std::atomic<bool>* current_stop_flag = nullptr;
} // namespace detail

// While it lives, `flag` is the stop flag of the calling thread. Scopes nest; the innermost
// one counts.
class stop_scope {
public:
    explicit stop_scope(const std::atomic<bool>& flag) : outer_(detail::current_stop_flag) {
        detail::current_stop_flag = &flag;
    }
    ~stop_scope() { detail::current_stop_flag = outer_; }
    stop_scope(const stop_scope&) = delete;
    stop_scope& operator=(const stop_scope&) = delete;

private:
    const std::atomic<bool>* outer_;
};

// Whether the calling thread has been asked to stop. False outside any stop_scope.
inline bool stop_requested_here() {
    const std::atomic<bool>* flag = detail::current_stop_flag;
    return flag != nullptr && flag->load(std::memory_order_relaxed);
}

// Whether the calling thread can be stopped at all (it runs inside a stop_scope).
inline bool stoppable_here() { return detail::current_stop_flag != nullptr; }

// Runs `work` and returns its result, or none when the calling thread was asked to stop
// before `work` finished. Outside a stop_scope `work` simply runs on the calling thread.
// `work` must own everything it uses (capture by value): once given up on, it outlives the
// caller.
template <typename Work>
std::optional<std::invoke_result_t<Work&>> run_abandonable(Work work) {
    using result_t = std::invoke_result_t<Work&>;
    if (!stoppable_here()) return work();
    if (stop_requested_here()) return std::nullopt;

    struct shared_state {
        std::mutex mutex;
        std::condition_variable finished;
        std::optional<result_t> result;
        bool done = false;
    };
    auto state = std::make_shared<shared_state>();
    auto job = std::make_shared<Work>(std::move(work));
    try {
        std::thread([state, job] {
            std::optional<result_t> result((*job)());
            std::lock_guard lock(state->mutex);
            state->result = std::move(result);
            state->done = true;
            state->finished.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the work runs here and cannot be given up on.
        return (*job)();
    }
    std::unique_lock lock(state->mutex);
    while (!state->done) {
        if (stop_requested_here()) return std::nullopt;
        state->finished.wait_for(lock, stop_poll_slice);
    }
    return std::move(state->result);
}

} // namespace hop
