#pragma once
// The probes in flight on one ICMP or ICMPv6 socket that many threads share. Each probe has a
// sequence number of its own; whichever thread reads the socket hands every answer to the
// waiter whose probe it answers and wakes that waiter's thread through its eventfd. Both
// socket probers keep their probes here, each with its own key (what a reply is matched by)
// and answer (what its parser gives).

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/linux/icmp_socket_io.h"
#include "platform/stop_scope.h"

namespace hop {

template <typename Key, typename Answer>
class probe_waiters {
public:
    struct received {
        Answer answer;
        std::int64_t at_ns; // when it arrived: the kernel's stamp, CLOCK_REALTIME in ns
    };
    // A probe waiting for its answer; it stays on the list from enter() to leave().
    struct waiter {
        explicit waiter(const Key& probe) : key(probe) {}
        Key key;
        int wake_fd = thread_wake_fd(); // its thread's eventfd, written to when `got` is set
        std::optional<received> got;
    };

    explicit probe_waiters(std::uint16_t first_sequence) : sequence_(first_sequence) {}

    std::uint16_t next_sequence() const {
        std::lock_guard lock(mutex_);
        return sequence_;
    }

    // Puts `me` on the list with the next sequence number.
    void enter(waiter& me) {
        std::lock_guard lock(mutex_);
        me.key.sequence = sequence_++;
        list_.push_back(&me);
    }
    void leave(waiter& me) {
        std::lock_guard lock(mutex_);
        list_.erase(std::find(list_.begin(), list_.end(), &me));
    }

    // Gives what `parse` makes of a datagram to the first waiter whose key it answers.
    template <typename Parse>
    void hand_over(const Parse& parse, std::int64_t at_ns) {
        std::lock_guard lock(mutex_);
        for (waiter* w : list_) {
            if (w->got) continue;
            if (const std::optional<Answer> answer = parse(w->key)) {
                w->got = received{*answer, at_ns};
                // The reading thread itself looks at its answer next without being woken.
                if (w->wake_fd != thread_wake_fd()) wake_thread(w->wake_fd);
                return;
            }
        }
    }

    // Waits until `me` has its answer, the deadline (steady_ns) has passed or a stop is asked
    // for on the calling thread: the answer, or none. `read_queued` reads everything queued on
    // socket `fd` without waiting and hands it over; an answer that has arrived but was not
    // read yet when the wait ends still counts.
    template <typename Read>
    std::optional<received> wait(const waiter& me, int fd, std::int64_t deadline_ns, const Read& read_queued) {
        bool last_look = false;
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (me.got) return me.got;
            }
            if (steady_ns() >= deadline_ns || stop_requested_here()) {
                if (last_look) return std::nullopt;
                last_look = true;
                read_queued();
                continue;
            }
            // Ends at once on a datagram, on another thread handing us our answer, on a stop.
            // Whatever else is queued answers other threads' probes, earlier ones or someone
            // else's, and is handed over or dropped.
            if (wait_for(fd, me.wake_fd, deadline_ns)) read_queued();
        }
    }

private:
    mutable std::mutex mutex_;
    std::uint16_t sequence_;    // the next probe's
    std::vector<waiter*> list_; // the probes in flight
};

} // namespace hop
