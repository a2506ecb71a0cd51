#pragma once
// Stopping a thread's blocking work from outside. A trace worker installs its stop flag with
// a stop_scope; while it lives, the waits of that thread (a probe waiting for its answer, a
// name or LOC look-up) watch the flag and give up soon after it is set. Setting the flag is
// one atomic store, which a signal handler may make.
//
// A stop_signal is a stop flag with a wake-up descriptor: setting it also makes the
// descriptor readable, so a wait in poll() that watches the descriptor beside its socket
// ends at once on a stop. Waits under a bare flag, or ones that cannot poll, look at the
// flag every stop_poll_slice instead.
//
// The C library's resolver calls (getaddrinfo, getnameinfo, res_nsearch) cannot be
// interrupted. run_abandonable runs such a call on a helper thread and waits for it or for
// the flag; a call given up on finishes later on its thread and its result is dropped.

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

namespace hop {

// How often a wait looks at the stop flag.
inline constexpr std::chrono::milliseconds stop_poll_slice{20};

namespace detail {
inline thread_local const std::atomic<bool>* current_stop_flag = nullptr;
inline thread_local int current_wake_fd = -1;
} // namespace detail

// A stop flag whose setting also wakes waiters in poll(): an eventfd that is readable from
// the request until reset(). Without an eventfd (the system refused one) it is a bare flag.
class stop_signal {
public:
    stop_signal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~stop_signal() {
        if (fd_ >= 0) close(fd_);
    }
    stop_signal(const stop_signal&) = delete;
    stop_signal& operator=(const stop_signal&) = delete;

    // Sets the flag, then wakes the waiters: an atomic store and a write(), both
    // async-signal-safe, so a signal handler may call it.
    void request() noexcept {
        flag_.store(true);
        if (fd_ >= 0) {
            const std::uint64_t one = 1;
            const int saved = errno; // a signal handler leaves errno as it found it
            (void)!write(fd_, &one, sizeof one);
            errno = saved;
        }
    }
    // Clears the flag and empties the descriptor. Only while nobody waits on it.
    void reset() noexcept {
        flag_.store(false);
        if (fd_ >= 0) {
            std::uint64_t count = 0;
            (void)!read(fd_, &count, sizeof count);
        }
    }
    bool requested() const noexcept { return flag_.load(); }
    const std::atomic<bool>& flag() const noexcept { return flag_; }
    // Readable once the stop has been requested; -1 when there is no descriptor.
    int wake_fd() const noexcept { return fd_; }

private:
    std::atomic<bool> flag_{false};
    int fd_;
};

// While it lives, `flag` is the stop flag of the calling thread, and for a stop_signal its
// descriptor the one that wakes the thread's waits. Scopes nest; the innermost one counts.
class stop_scope {
public:
    explicit stop_scope(const std::atomic<bool>& flag) : stop_scope(flag, -1) {}
    explicit stop_scope(const stop_signal& signal) : stop_scope(signal.flag(), signal.wake_fd()) {}
    ~stop_scope() {
        detail::current_stop_flag = outer_;
        detail::current_wake_fd = outer_fd_;
    }
    stop_scope(const stop_scope&) = delete;
    stop_scope& operator=(const stop_scope&) = delete;

private:
    stop_scope(const std::atomic<bool>& flag, int wake_fd)
        : outer_(detail::current_stop_flag), outer_fd_(detail::current_wake_fd) {
        detail::current_stop_flag = &flag;
        detail::current_wake_fd = wake_fd;
    }
    const std::atomic<bool>* outer_;
    int outer_fd_;
};

// Whether the calling thread has been asked to stop. False outside any stop_scope.
inline bool stop_requested_here() {
    const std::atomic<bool>* flag = detail::current_stop_flag;
    return flag != nullptr && flag->load(std::memory_order_relaxed);
}

// Whether the calling thread can be stopped at all (it runs inside a stop_scope).
inline bool stoppable_here() { return detail::current_stop_flag != nullptr; }

// The descriptor that becomes readable when the calling thread is asked to stop, for a wait
// in poll() to watch; -1 when the innermost scope has none (look at the flag in slices).
inline int stop_wake_fd_here() { return detail::current_wake_fd; }

namespace detail {

// A thread that runs one piece of work at a time for one calling thread. It is reused from
// call to call, so that the C library's per-thread resolver state is set up once, not per
// look-up, and no thread is started per look-up. A worker given up on is left to finish its
// piece alone and then ends.
//
// Neither side spins. The worker sleeps on a condition variable until a piece or the end is
// asked for. The caller sleeps in poll() on two descriptors: the worker's `done_fd`, which the
// worker makes readable when the piece has finished, and the stop descriptor of the caller's
// scope, readable from the stop on; so it wakes once, at the answer or at the stop. Under a
// bare stop flag (no descriptor) it looks at the flag every stop_poll_slice. The mutex stays
// the source of truth: `busy` is read under it.
struct lookup_worker {
    std::mutex mutex;
    std::condition_variable wake; // work or the end was asked for
    std::function<void()> job;
    bool busy = false;
    bool quit = false;
    int done_fd = -1; // an eventfd, readable once a piece has finished

    lookup_worker() : done_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~lookup_worker() {
        if (done_fd >= 0) close(done_fd);
    }
    lookup_worker(const lookup_worker&) = delete;
    lookup_worker& operator=(const lookup_worker&) = delete;

    static std::shared_ptr<lookup_worker> start() {
        auto worker = std::make_shared<lookup_worker>();
        if (worker->done_fd < 0) throw std::system_error(errno, std::generic_category());
        std::thread([worker] { worker->serve(); }).detach();
        return worker;
    }
    void serve() {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return quit || job; });
            if (!job) return; // quit, nothing to do
            std::function<void()> piece = std::move(job);
            job = nullptr;
            lock.unlock();
            piece();
            piece = nullptr;
            lock.lock();
            busy = false;
            const std::uint64_t one = 1;
            (void)!write(done_fd, &one, sizeof one);
            if (quit) return;
        }
    }
    void end() {
        std::lock_guard lock(mutex);
        quit = true;
        wake.notify_all();
    }
    // Sleeps until the piece has finished or the calling thread's stop descriptor is readable,
    // at most `slice` when there is no stop descriptor; then empties done_fd.
    void wait_for_done(std::chrono::milliseconds slice) const {
        pollfd fds[2] = {{done_fd, POLLIN, 0}, {stop_wake_fd_here(), POLLIN, 0}};
        const nfds_t count = fds[1].fd >= 0 ? 2 : 1;
        const int timeout = fds[1].fd >= 0 ? -1 : static_cast<int>(slice.count());
        while (poll(fds, count, timeout) < 0 && errno == EINTR) {}
        std::uint64_t finished = 0;
        (void)!read(done_fd, &finished, sizeof finished);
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

// Starts the calling thread's helper for run_abandonable now, if it has none, so that its
// start overlaps whatever the thread does before its first look-up. Without a thread to
// spare it does nothing (run_abandonable then tries again).
inline void start_abandonable_helper() {
    detail::lookup_worker_slot& slot = detail::current_lookup_worker;
    if (slot.worker) return;
    try {
        slot.worker = detail::lookup_worker::start();
    } catch (const std::system_error&) {}
}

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
        worker->wake.notify_all();
    }
    for (;;) {
        {
            std::lock_guard lock(worker->mutex);
            if (!worker->busy) break;
            if (stop_requested_here()) {
                // The worker finishes this piece alone and ends; the next call starts another.
                worker->quit = true;
                slot.worker.reset();
                return std::nullopt;
            }
        }
        worker->wait_for_done(stop_poll_slice);
    }
    return std::move(*result);
}

} // namespace hop
