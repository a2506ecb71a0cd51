#pragma once
// Stopping a thread's blocking work from outside. A trace worker installs its stop flag with
// a stop_scope; while it lives, the waits of that thread (a probe waiting for its answer, a
// name or LOC look-up) watch the flag and give up soon after it is set. Setting the flag is
// one atomic store, which a signal handler may make; the waiters look at it every few
// milliseconds instead of being woken.
//
// The C library's resolver calls (getaddrinfo, getnameinfo, res_nsearch) cannot be
// interrupted. run_abandonable runs such a call on a helper thread and waits for it or for
// the flag; a call given up on finishes later on its thread and its result is dropped.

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

namespace detail {

// A thread that runs one piece of work at a time for one calling thread. It is reused from
// call to call, so that the C library's per-thread resolver state is set up once, not per
// look-up. A worker given up on is left to finish its piece alone and then ends.
//
// A trace hands over a look-up per hop, and a look-up answered from a near name server or
// the hosts file takes well under a millisecond; two sleeping threads woken in turn would
// add more than that. So each side first watches an atomic flag for a short while (the
// worker for the next piece, the caller for the answer) and only then sleeps on the
// condition variable. The mutex and the condition variables stay the source of truth.
struct lookup_worker {
    std::mutex mutex;
    std::condition_variable wake;     // work or the end was asked for
    std::condition_variable finished; // the work is done
    std::function<void()> job;
    bool busy = false;
    bool quit = false;
    std::atomic<bool> job_waiting{false}; // mirrors `job` being set, for the worker's watch
    std::atomic<bool> job_done{false};    // set when the piece handed over has finished

    // How long each side watches before it sleeps.
    static constexpr std::chrono::microseconds worker_watch{500};
    static constexpr std::chrono::microseconds caller_watch{300};

    static std::shared_ptr<lookup_worker> start() {
        auto worker = std::make_shared<lookup_worker>();
        std::thread([worker] { worker->serve(); }).detach();
        return worker;
    }
    void serve() {
        for (;;) {
            watch(job_waiting, worker_watch);
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return quit || job; });
            if (!job) return; // quit, nothing to do
            std::function<void()> piece = std::move(job);
            job = nullptr;
            job_waiting.store(false, std::memory_order_relaxed);
            lock.unlock();
            piece();
            piece = nullptr;
            lock.lock();
            busy = false;
            job_done.store(true, std::memory_order_release);
            finished.notify_all();
            if (quit) return;
        }
    }
    void end() {
        std::lock_guard lock(mutex);
        quit = true;
        wake.notify_all();
    }
    // Returns once `flag` is set or `limit` has passed, yielding the processor meanwhile.
    static void watch(const std::atomic<bool>& flag, std::chrono::microseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!flag.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
    }
};

// The calling thread's worker; it ends with the calling thread.
struct lookup_worker_slot {
    std::shared_ptr<lookup_worker> worker;
    lookup_worker_slot() = default;
    lookup_worker_slot(const lookup_worker_slot&) = delete;
    lookup_worker_slot& operator=(const lookup_worker_slot&) = delete;
    ~lookup_worker_slot() {
        if (worker) worker->end();
    }
};
inline thread_local lookup_worker_slot current_lookup_worker;

} // namespace detail

// Runs `work` and returns its result, or none when the calling thread was asked to stop
// before `work` finished. Outside a stop_scope `work` simply runs on the calling thread.
// Inside one it runs on a helper thread of the caller's; `work` must own everything it uses
// (capture by value): once given up on, it outlives the call.
template <typename Work>
std::optional<std::invoke_result_t<Work&>> run_abandonable(Work work) {
    using result_t = std::invoke_result_t<Work&>;
    if (!stoppable_here()) return work();
    if (stop_requested_here()) return std::nullopt;

    detail::lookup_worker_slot& slot = detail::current_lookup_worker;
    if (!slot.worker) {
        try {
            slot.worker = detail::lookup_worker::start();
        } catch (const std::system_error&) {
            // No thread to spare: the work runs here and cannot be given up on.
            return work();
        }
    }
    const std::shared_ptr<detail::lookup_worker> worker = slot.worker;
    auto result = std::make_shared<std::optional<result_t>>();
    {
        std::lock_guard lock(worker->mutex);
        worker->job = [result, work = std::move(work)]() mutable { result->emplace(work()); };
        worker->busy = true;
        worker->job_done.store(false, std::memory_order_relaxed);
        worker->job_waiting.store(true, std::memory_order_release);
        worker->wake.notify_all();
    }
    detail::lookup_worker::watch(worker->job_done, detail::lookup_worker::caller_watch);
    std::unique_lock lock(worker->mutex);
    while (worker->busy) {
        if (stop_requested_here()) {
            // The worker finishes this piece alone and ends; the next call starts another.
            worker->quit = true;
            slot.worker.reset();
            return std::nullopt;
        }
        worker->finished.wait_for(lock, stop_poll_slice);
    }
    return std::move(*result);
}

} // namespace hop
