#include "tracing/fast_trace.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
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

// One TTL of a fast trace. Its probe's thread writes the reply, and a look-up thread the hop,
// under the run's mutex; neither touches them once the slot is ready, so the scheduler reads
// them after that without the lock.
struct ttl_slot {
    enum class phase : std::uint8_t { idle, probing, answered, ready };
    ttl_slot() = default;
    ttl_slot(const ttl_slot&) = delete;
    ttl_slot& operator=(const ttl_slot&) = delete;
    phase at = phase::idle;
    bool sent = false;          // the probe's thread has begun sending; started is set
    steady::time_point started; // when it began, so a slow thread start is not counted
    steady::time_point replied; // when its reply came back to us
    probe_reply reply;
    hop_t hop;                            // for an answer wanted in the trace: named and located
    std::optional<map_position> position; // where locate_hop put it
    stop_signal cut;                      // the probe's own stop: its wait ends now
    std::atomic<bool> drop{false};        // the look-ups after the answer give up
    bool looked_up = false;               // its look-ups have been handed to the pool
    std::thread thread;
};

// What the scheduler does with the next TTL in order; false ends the trace.
using deliver_fn = std::function<bool(const probe_reply& reply, hop_t& hop, std::optional<map_position> at)>;

class fast_run {
public:
    fast_run(icmp_prober& prober, const prober_opener& open_more, name_service& names, trace_store& store,
             const resolved_host& destination, const engine_options& options, const stop_signal& stop)
        : open_more_(open_more), names_(names), store_(store), destination_(destination),
          timeout_ms_(options.probe_timeout_ms), reverse_names_(options.reverse_names), first_ttl_(options.first_ttl),
          stop_(stop), slots_(static_cast<std::size_t>(options.max_ttl) + 1), next_ttl_(options.first_ttl),
          last_ttl_(options.max_ttl) {
        lend(prober);
    }
    // Cuts every probe and look-up still running short and waits for their threads.
    ~fast_run() {
        {
            std::lock_guard lock(mutex_);
            for (ttl_slot& slot : slots_) abandon(slot);
            quit_ = true;
            work_.notify_all();
        }
        for (ttl_slot& slot : slots_)
            if (slot.thread.joinable()) slot.thread.join();
        for (std::thread& looker : lookers_) looker.join();
    }
    fast_run(const fast_run&) = delete;
    fast_run& operator=(const fast_run&) = delete;

    // Probes and hands every TTL to `deliver` in order from the first TTL up, until `deliver`
    // says the trace has ended or the last TTL (the largest, or the first that reached the
    // destination or failed to send) was delivered. Returns false when a stop ended it first.
    bool run(const deliver_fn& deliver) {
        std::unique_lock lock(mutex_);
        int delivered = first_ttl_ - 1;
        for (;;) {
            if (stop_.requested()) return false;
            while (probing_ < fast_window && next_ttl_ <= last_ttl_ && free_prober()) start(next_ttl_++);
            hand_out_lookups();
            while (delivered < last_ttl_ && slots_[delivered + 1].at == ttl_slot::phase::ready) {
                ttl_slot& slot = slots_[++delivered];
                lock.unlock();
                const bool go_on = deliver(slot.reply, slot.hop, slot.position);
                lock.lock();
                if (!go_on) return true;
            }
            if (delivered >= last_ttl_) return true;
            // The engine's stop may come from a signal handler, which cannot notify.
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
        std::unique_ptr<icmp_prober> more = open_more_(destination_.address.family(), error);
        std::unique_lock lock(mutex_);
        if (more) {
            icmp_prober* own = more.get();
            lend(*own);
            free_.pop_back(); // the entry this probe takes
            more_.push_back(std::move(more));
            return own;
        }
        opened_all_ = true;
        changed_.wait(lock, [&] { return !free_.empty() || slot.cut.requested(); });
        if (free_.empty()) return nullptr;
        icmp_prober* shared = free_.back();
        free_.pop_back();
        return shared;
    }

    // Under the lock: the slot's probe and look-ups give up at once.
    void abandon(ttl_slot& slot) {
        slot.cut.request();
        slot.drop.store(true);
        changed_.notify_all();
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

    // Under the lock. Sets the own stop of each probe whose wait is over: every probe above
    // the last TTL at once, the others cut_wait_multiple round trips of the nearest higher
    // TTL that answered after their start, plus the delay that TTL's answer had on its way to
    // us beyond its round trip. `wake` becomes the nearest deadline still ahead, when that
    // comes before it.
    void cut_waits(int delivered, steady::time_point& wake) {
        const steady::time_point now = steady::now();
        std::optional<steady::duration> allowed; // what the nearest higher answer took, as above
        steady::time_point answered_at;          // when that answer reached us
        for (int ttl = next_ttl_ - 1; ttl > delivered; --ttl) {
            ttl_slot& slot = slots_[ttl];
            if (slot.at == ttl_slot::phase::probing) {
                if (ttl > last_ttl_) {
                    abandon(slot);
                } else if (allowed && slot.sent && !slot.cut.requested()) {
                    // Counted from the later answer's arrival too: a lower TTL's request may
                    // have left after the higher one's (its thread or the helper ran late), and
                    // its answer then comes after the higher answer, by as much again.
                    const steady::time_point deadline = std::max(slot.started, answered_at) + *allowed;
                    if (deadline <= now)
                        slot.cut.request();
                    else
                        wake = std::min(wake, deadline);
                }
            } else if (slot.reply.answered()) {
                // The round trip as the prober measured it, and when its answer reached us.
                const steady::duration rtt = std::chrono::microseconds(std::max<std::int64_t>(slot.reply.rtt_us, 0));
                allowed = cut_wait(rtt, slot.replied - slot.started);
                answered_at = slot.replied;
            }
        }
    }

    // Under the lock. Hands the look-ups of each answered hop to the look-up threads once
    // every lower TTL has its reply, so that only hops that are part of the trace are looked
    // up: a probe beyond the destination is answered by the destination too, and looking all
    // of those up would cost more than the answers are worth. A hop that has fallen out of
    // the trace is made ready without a hop.
    void hand_out_lookups() {
        for (int ttl = first_ttl_; ttl < next_ttl_; ++ttl) {
            ttl_slot& slot = slots_[ttl];
            if (slot.at == ttl_slot::phase::probing || slot.at == ttl_slot::phase::idle) return;
            if (slot.at != ttl_slot::phase::answered || slot.looked_up) continue;
            if (ttl > last_ttl_) {
                slot.at = ttl_slot::phase::ready;
                continue;
            }
            slot.looked_up = true;
            lookups_.push_back(ttl);
            // A thread more while there is work waiting for one, up to the pool's size.
            if (idle_lookers_ == 0 && static_cast<int>(lookers_.size()) < lookup_threads) {
                try {
                    lookers_.emplace_back([this] { look_up(); });
                } catch (const std::system_error&) {
                    // The threads there are take the work; with none, the hop keeps its
                    // dotted address and no position.
                    if (lookers_.empty()) {
                        lookups_.pop_back();
                        slot.hop = answer_hop(slot.reply, std::nullopt);
                        slot.at = ttl_slot::phase::ready;
                    }
                }
            }
            work_.notify_one();
        }
    }

    // A look-up thread: names and locates the hops handed to it, one after another, until
    // the run ends.
    void look_up() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_lookers_;
            work_.wait(lock, [this] { return quit_ || !lookups_.empty(); });
            --idle_lookers_;
            if (lookups_.empty()) return; // quit
            ttl_slot& slot = slots_[lookups_.front()];
            lookups_.pop_front();
            const probe_reply reply = slot.reply;
            lock.unlock();
            hop_t hop;
            std::optional<map_position> position;
            {
                // A hop given up on keeps its dotted address and no position, as after a stop.
                const stop_scope own_lookups(slot.drop);
                hop = answer_hop(reply, reverse_names_ ? names_.reverse_name(reply.address) : std::nullopt);
                position = store_.locate_hop(hop);
            }
            lock.lock();
            slot.hop = std::move(hop);
            slot.position = position;
            slot.at = ttl_slot::phase::ready;
            changed_.notify_all();
        }
    }

    // The thread of one TTL: its probe.
    void probe(int ttl, icmp_prober* prober) {
        ttl_slot& slot = slots_[ttl];
        // The engine's stop, for anything outside the scope below.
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
            if (prober != nullptr)
                reply =
                    prober->send_echo(destination_.address, ttl & 0xFF, probe_tos, timeout_ms_, destination_.scope_id);
        }
        std::lock_guard lock(mutex_);
        --probing_;
        if (prober != nullptr) free_.push_back(prober);
        slot.replied = steady::now();
        slot.reply = reply;
        if (reply.kind == reply_kind::send_error || (reply.answered() && reply.address == destination_.address))
            last_ttl_ = std::min(last_ttl_, ttl);
        slot.at = reply.answered() && ttl <= last_ttl_ ? ttl_slot::phase::answered : ttl_slot::phase::ready;
        changed_.notify_all();
    }

    const prober_opener& open_more_;
    name_service& names_;
    trace_store& store_;
    const resolved_host destination_;
    const int timeout_ms_;
    const bool reverse_names_;
    const int first_ttl_;
    const stop_signal& stop_;

    std::mutex mutex_;
    std::condition_variable changed_;                // a probe answered, its hop is ready, a prober came free
    std::condition_variable work_;                   // a look-up was handed out, or the run ends
    std::vector<ttl_slot> slots_;                    // by TTL; the slots below the first TTL unused
    int next_ttl_;                                   // the next TTL to probe
    int last_ttl_;                                   // no TTL above it is probed or delivered
    int probing_ = 0;                                // probes waiting for their answer
    std::vector<icmp_prober*> free_;                 // probers not in use, one entry per probe each can take
    std::vector<std::unique_ptr<icmp_prober>> more_; // opened for this trace beside the engine's
    bool opened_all_ = false;                        // opening one more has failed
    std::deque<int> lookups_;                        // TTLs whose hops wait for a look-up thread
    std::vector<std::thread> lookers_;               // the look-up threads, at most lookup_threads
    int idle_lookers_ = 0;                           // of them, those waiting for work
    bool quit_ = false;                              // the run is over: the look-up threads end
};

} // namespace

trace_outcome trace_engine::trace_fast(icmp_prober& prober, const resolved_host& destination_address,
                                       const std::string& destination) {
    trace_outcome outcome = trace_outcome::completed;
    bool first_answer = true;
    bool ran = false;
    {
        fast_run probes(prober, open_prober_, names_, store_, destination_address, options_, stop_requested_);
        ran = probes.run([&](const probe_reply& reply, hop_t& hop, std::optional<map_position> at) {
            const auto add_hop = [&] { store_.add_located_hop(std::move(hop), at, true); };
            return add_reply_row(prober, reply, destination_address.address, destination, first_answer, add_hop,
                                 outcome);
        });
    }
    if (!ran || stop_requested_.requested())
        return outcome == trace_outcome::send_failed ? outcome : trace_outcome::stopped;
    return outcome;
}

} // namespace hop
