#include "tracing/fast_trace.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/stop_scope.h"
#include "tracing/trace_engine.h"

namespace hop {

namespace {

using steady = std::chrono::steady_clock;

// One TTL of a fast trace. Its thread writes the reply and the hop under the run's mutex and
// no longer touches them once the slot is ready, so the scheduler reads them after that
// without the lock.
struct ttl_slot {
    enum class phase : std::uint8_t { idle, probing, answered, ready };
    phase at = phase::idle;
    bool sent = false;              // the probe's thread has begun sending; started is set
    steady::time_point started;     // when it began, so a slow thread start is not counted
    steady::time_point replied;     // when its reply came back to us
    probe_reply reply;
    hop_t hop;                             // for an answer wanted in the trace: named and located
    std::optional<map_position> position;  // where locate_hop put it
    std::atomic<bool> cut{false};          // the probe's own stop flag: its wait ends now
    std::atomic<bool> drop{false};         // the look-ups after the answer give up
    std::thread thread;
};

// What the scheduler does with the next TTL in order; false ends the trace.
using deliver_fn = std::function<bool(const probe_reply& reply, hop_t& hop, std::optional<map_position> at)>;

class fast_run {
public:
    fast_run(icmp_prober& prober, const prober_opener& open_more, name_service& names, trace_store& store,
             std::uint32_t destination, int timeout_ms, const std::atomic<bool>& stop)
        : open_more_(open_more), names_(names), store_(store), destination_(destination), timeout_ms_(timeout_ms),
          stop_(stop) {
        lend(prober);
    }
    // Cuts every probe and look-up still running short and waits for their threads.
    ~fast_run() {
        for (ttl_slot& slot : slots_) abandon(slot);
        for (ttl_slot& slot : slots_)
            if (slot.thread.joinable()) slot.thread.join();
    }
    fast_run(const fast_run&) = delete;
    fast_run& operator=(const fast_run&) = delete;

    // Probes and hands every TTL to `deliver` in order, 1, 2, ..., until `deliver` says the
    // trace has ended or the last TTL (max_probes, or the first that reached the destination
    // or failed to send) was delivered. Returns false when a stop ended it first.
    bool run(const deliver_fn& deliver) {
        std::unique_lock lock(mutex_);
        int delivered = 0;
        for (;;) {
            if (stop_.load()) return false;
            while (probing_ < fast_window && next_ttl_ <= last_ttl_ && free_prober()) start(next_ttl_++);
            while (delivered < last_ttl_ && slots_[delivered + 1].at == ttl_slot::phase::ready) {
                ttl_slot& slot = slots_[++delivered];
                lock.unlock();
                const bool go_on = deliver(slot.reply, slot.hop, slot.position);
                lock.lock();
                if (!go_on) return true;
            }
            if (delivered >= last_ttl_) return true;
            steady::time_point wake = steady::now() + fast_poll_slice;
            cut_waits(delivered, wake);
            changed_.wait_until(lock, wake);
        }
    }

private:
    // Under the lock. Each prober is lent out as many times at once as it can wait for
    // answers at once.
    void lend(icmp_prober& prober) {
        const int times = std::clamp(prober.probes_at_once(), 1, fast_window);
        for (int i = 0; i < times; ++i) free_.push_back(&prober);
    }

    // Under the lock. Whether a prober is free for the next probe: one that is not in use, or
    // else a new one, which the probe's thread opens. A prober such as the socket prober
    // answers one probe at a time, so probes in flight at once need one each; when no more
    // can be opened, the probes take turns with the ones there are.
    bool free_prober() const { return !free_.empty() || (open_more_ && !opened_all_); }

    // On a probe's thread that was given no prober: opens one (beside the other threads
    // doing the same, which is what makes a start of many probes quick), or else waits for
    // one to come free. Null when the probe was cut short first.
    icmp_prober* open_own(ttl_slot& slot) {
        std::string error;
        std::unique_ptr<icmp_prober> more = open_more_(error);
        std::unique_lock lock(mutex_);
        if (more) {
            icmp_prober* own = more.get();
            lend(*own);
            free_.pop_back(); // the entry this probe takes
            more_.push_back(std::move(more));
            return own;
        }
        opened_all_ = true;
        while (free_.empty() && !slot.cut.load()) changed_.wait_for(lock, fast_poll_slice);
        if (free_.empty()) return nullptr;
        icmp_prober* shared = free_.back();
        free_.pop_back();
        return shared;
    }

    static void abandon(ttl_slot& slot) {
        slot.cut.store(true);
        slot.drop.store(true);
    }

    // Under the lock.
    void start(int ttl) {
        ttl_slot& slot = slots_[ttl];
        slot.at = ttl_slot::phase::probing;
        ++probing_;
        icmp_prober* prober = nullptr; // none: the thread opens one
        if (!free_.empty()) {
            prober = free_.back();
            free_.pop_back();
        }
        try {
            slot.thread = std::thread([this, ttl, prober] { probe(ttl, prober); });
        } catch (const std::system_error&) {
            // No thread to probe with: the trace ends here as when the system refuses a probe.
            if (prober != nullptr) free_.push_back(prober);
            --probing_;
            slot.reply = probe_reply{};
            slot.reply.kind = reply_kind::send_error;
            slot.reply.error = EAGAIN;
            slot.at = ttl_slot::phase::ready;
            last_ttl_ = std::min(last_ttl_, ttl);
        }
    }

    // Under the lock. Sets the own stop flag of each probe whose wait is over: every probe
    // above the last TTL at once, the others cut_wait_multiple round trips of the nearest
    // higher TTL that answered after their start. `wake` becomes the nearest deadline still
    // ahead, when that comes before it.
    void cut_waits(int delivered, steady::time_point& wake) {
        const steady::time_point now = steady::now();
        std::optional<std::chrono::microseconds> nearest; // round trip of the nearest higher answer
        for (int ttl = next_ttl_ - 1; ttl > delivered; --ttl) {
            ttl_slot& slot = slots_[ttl];
            if (slot.at == ttl_slot::phase::probing) {
                if (ttl > last_ttl_) {
                    abandon(slot);
                } else if (nearest && slot.sent && !slot.cut.load()) {
                    const steady::time_point deadline = slot.started + cut_wait_multiple * *nearest;
                    if (deadline <= now)
                        slot.cut.store(true);
                    else
                        wake = std::min(wake, deadline);
                }
            } else if (slot.reply.answered()) {
                // The round trip as the prober measured it, or as seen from here when that is
                // longer: a prober behind a pipe adds its own delay to every probe alike.
                nearest = std::max(std::chrono::microseconds(std::max<std::int64_t>(slot.reply.rtt_us, 0)),
                                   std::chrono::duration_cast<std::chrono::microseconds>(slot.replied - slot.started));
            }
        }
    }

    // Waits until every lower TTL has its reply, so that only hops that are part of the trace
    // are looked up: a probe beyond the destination is answered by the destination too, and
    // looking all of those up would cost more than the answers are worth. Returns false, the
    // slot ready without a hop, when the hop has fallen out of the trace or is given up on.
    bool wait_for_lower_replies(int ttl, ttl_slot& slot) {
        std::unique_lock lock(mutex_);
        const auto settled = [&] {
            for (int lower = 1; lower < ttl; ++lower) {
                const ttl_slot::phase at = slots_[lower].at;
                if (at != ttl_slot::phase::answered && at != ttl_slot::phase::ready) return false;
            }
            return true;
        };
        while (!slot.drop.load() && ttl <= last_ttl_ && !settled()) changed_.wait_for(lock, fast_poll_slice);
        if (!slot.drop.load() && ttl <= last_ttl_) return true;
        slot.at = ttl_slot::phase::ready;
        changed_.notify_all();
        return false;
    }

    // The thread of one TTL: its probe, then the look-ups for its hop.
    void probe(int ttl, icmp_prober* prober) {
        ttl_slot& slot = slots_[ttl];
        // The engine's stop flag, for anything outside the two scopes below.
        const stop_scope trace_stop(stop_);
        if (prober == nullptr) prober = open_own(slot);
        {
            std::lock_guard lock(mutex_);
            slot.started = steady::now();
            slot.sent = true;
        }
        probe_reply reply;
        {
            const stop_scope own_wait(slot.cut);
            // A probe cut short before it had a prober to send with counts as a timeout.
            if (prober != nullptr) reply = prober->send_echo(destination_, ttl & 0xFF, probe_tos, timeout_ms_);
        }
        bool wanted = false;
        {
            std::lock_guard lock(mutex_);
            --probing_;
            if (prober != nullptr) free_.push_back(prober);
            slot.replied = steady::now();
            slot.reply = reply;
            if (reply.kind == reply_kind::send_error || (reply.answered() && reply.address == destination_))
                last_ttl_ = std::min(last_ttl_, ttl);
            wanted = reply.answered() && ttl <= last_ttl_;
            slot.at = wanted ? ttl_slot::phase::answered : ttl_slot::phase::ready;
            changed_.notify_all();
        }
        if (!wanted) return;
        if (!wait_for_lower_replies(ttl, slot)) return;
        hop_t hop;
        std::optional<map_position> position;
        {
            // A hop given up on keeps its dotted address and no position, as after a stop.
            const stop_scope own_lookups(slot.drop);
            hop = answer_hop(reply, names_.reverse_name(reply.address));
            position = store_.locate_hop(hop);
        }
        std::lock_guard lock(mutex_);
        slot.hop = std::move(hop);
        slot.position = position;
        slot.at = ttl_slot::phase::ready;
        changed_.notify_all();
    }

    const prober_opener& open_more_;
    name_service& names_;
    trace_store& store_;
    const std::uint32_t destination_;
    const int timeout_ms_;
    const std::atomic<bool>& stop_;

    std::mutex mutex_;
    std::condition_variable changed_; // a probe answered or its hop is ready
    std::array<ttl_slot, max_probes + 1> slots_; // by TTL; slot 0 unused
    int next_ttl_ = 1;           // the next TTL to probe
    int last_ttl_ = max_probes;  // no TTL above it is probed or delivered
    int probing_ = 0;            // probes waiting for their answer
    std::vector<icmp_prober*> free_;                  // probers not in use, one entry per probe each can take
    std::vector<std::unique_ptr<icmp_prober>> more_;  // opened for this trace beside the engine's
    bool opened_all_ = false;                         // opening one more has failed
};

} // namespace

trace_outcome trace_engine::trace_fast(icmp_prober& prober, std::uint32_t destination_address,
                                       const std::string& destination) {
    trace_outcome outcome = trace_outcome::completed;
    bool first_answer = true;
    bool ran = false;
    {
        fast_run probes(prober, open_prober_, names_, store_, destination_address, options_.probe_timeout_ms,
                        stop_requested_);
        ran = probes.run([&](const probe_reply& reply, hop_t& hop, std::optional<map_position> at) {
            if (reply.kind == reply_kind::send_error) {
                store_.add_message(send_failed_text(reply.error), colour_red, row_kind::message);
                outcome = trace_outcome::send_failed;
                return false;
            }
            if (!reply.answered()) {
                store_.add_message(timed_out_text, colour_red, row_kind::timeout);
            } else {
                name_first_answer(destination, first_answer);
                store_.add_located_hop(std::move(hop), at, true);
                if (reply.address == destination_address) return false;
            }
            // A stop asked for while the row was added ends the trace after it, as in the
            // serial loop.
            return !stop_requested_.load();
        });
    }
    if (outcome == trace_outcome::send_failed) return outcome;
    if (!ran || stop_requested_.load()) return trace_outcome::stopped;
    return outcome;
}

} // namespace hop
