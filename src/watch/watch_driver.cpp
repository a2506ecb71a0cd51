#include "watch/watch_driver.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "tracing/fast_trace.h"
#include "tracing/hop_name.h"

namespace hop {

using steady = std::chrono::steady_clock;

std::string watch_options_error(const watch_options& options) {
    if (options.rounds < 0) return "The count of rounds must not be negative";
    if (options.interval < min_watch_interval) return "The interval must be at least 0.05 s";
    if (options.probe_timeout_ms < 1) return "The probe timeout must be at least 1 ms";
    if (options.max_ttl < 1 || options.max_ttl > 255) return "The highest TTL must be from 1 to 255";
    return {};
}

// The probers of a watch, each lent out as many times at once as it takes probes at once.
// They are opened as the rounds need them and kept from round to round.
class watch_driver::prober_pool {
public:
    prober_pool(const prober_opener& open, ip_family family) : open_(open), family_(family) {}

    bool open_first(std::string& error) {
        std::unique_ptr<icmp_prober> prober = open_(family_, error);
        if (!prober) return false;
        add(std::move(prober));
        return true;
    }
    // Opens probers until `wanted` probes can be in flight at once, or no more will open.
    void grow(int wanted) {
        while (capacity_ < wanted && !opened_all_) {
            std::string error;
            std::unique_ptr<icmp_prober> more = open_(family_, error);
            if (!more) {
                opened_all_ = true;
                break;
            }
            add(std::move(more));
        }
    }
    // A free prober, waiting for one; null when `stop` was requested first.
    icmp_prober* acquire(const stop_signal& stop) {
        std::unique_lock lock(mutex_);
        while (free_.empty()) {
            if (stop.requested()) return nullptr;
            freed_.wait_for(lock, stop_poll_slice);
        }
        icmp_prober* prober = free_.back();
        free_.pop_back();
        return prober;
    }
    void release(icmp_prober* prober) {
        {
            std::lock_guard lock(mutex_);
            free_.push_back(prober);
        }
        freed_.notify_one();
    }
    const icmp_prober& first() const { return *owned_.front(); }

private:
    void add(std::unique_ptr<icmp_prober> prober) {
        const int times = std::clamp(prober->probes_at_once(), 1, fast_window);
        std::lock_guard lock(mutex_);
        for (int i = 0; i < times; ++i) free_.push_back(prober.get());
        capacity_ += times;
        owned_.push_back(std::move(prober));
    }

    const prober_opener& open_;
    const ip_family family_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<icmp_prober*> free_;
    std::vector<std::unique_ptr<icmp_prober>> owned_;
    int capacity_ = 0;
    bool opened_all_ = false;
};

// The threads that probe a round's TTLs, started when a round first needs them and kept until
// the driver goes: a thread started and ended for each TTL of each round costs more system
// time than the round's probes. A job is handed to as many threads as asked; a thread that is
// done with its job and finds another one left takes that too (the jobs are alike).
class watch_driver::lane_pool {
public:
    lane_pool() = default;
    ~lane_pool() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }
    lane_pool(const lane_pool&) = delete;
    lane_pool& operator=(const lane_pool&) = delete;

    // Runs `job` on `count` threads, starting those missing; gives how many take it (0 when
    // no thread could be started). `job` must live until finish has returned.
    int start(int count, const std::function<void()>& job) {
        std::lock_guard lock(mutex_);
        add_threads(count);
        const int taken = std::min(count, static_cast<int>(threads_.size()));
        job_ = &job;
        waiting_ = taken;
        running_ = taken;
        // As many threads woken as there are jobs; the others sleep on.
        for (int i = 0; i < taken; ++i) wake_.notify_one();
        return taken;
    }
    // Waits until every job handed out by the last start has returned.
    void finish() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return running_ == 0; });
        job_ = nullptr;
    }

    // Starts threads until `count` are there (or no more will start), for the first round
    // to find them ready.
    void prepare(int count) {
        std::lock_guard lock(mutex_);
        add_threads(count);
    }

private:
    void add_threads(int count) {
        while (static_cast<int>(threads_.size()) < count) {
            try {
                threads_.emplace_back([this] { serve(); });
            } catch (const std::system_error&) {
                break; // fewer lanes: the ones there are take the remaining TTLs
            }
        }
    }
    void serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return quit_ || waiting_ > 0; });
            if (waiting_ == 0) return; // quit, nothing left to do
            --waiting_;
            const std::function<void()>* job = job_;
            lock.unlock();
            (*job)();
            lock.lock();
            if (--running_ == 0) done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_; // a job or the end
    std::condition_variable done_; // the last job returned
    std::vector<std::thread> threads_;
    const std::function<void()>* job_ = nullptr;
    int waiting_ = 0; // jobs not taken yet
    int running_ = 0; // jobs not returned yet
    bool quit_ = false;
};

namespace {

// Waits until `deadline`; false when `stop` was requested first.
bool wait_until(steady::time_point deadline, const stop_signal& stop) {
    for (;;) {
        if (stop.requested()) return false;
        const steady::time_point now = steady::now();
        if (now >= deadline) return true;
        // The stop's descriptor wakes the wait at once; a bare flag is looked at in slices.
        const steady::duration left =
            stop.wake_fd() >= 0 ? deadline - now : std::min<steady::duration>(deadline - now, stop_poll_slice);
        if (stop.wake_fd() >= 0) {
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            const timespec span{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
            pollfd wake{stop.wake_fd(), POLLIN, 0};
            (void)ppoll(&wake, 1, &span, nullptr);
        } else {
            std::this_thread::sleep_for(left);
        }
    }
}

} // namespace

watch_driver::watch_driver(prober_opener open_prober, name_service* names, const ip_address& destination,
                           watch_options options)
    : open_(std::move(open_prober)), names_(names), destination_(destination), options_(options) {}

watch_driver::~watch_driver() = default;

namespace {

// One TTL of a round. Its lane writes it under the round's mutex; the driver's thread reads it
// under the same mutex while the round runs and freely once the lanes are joined.
struct round_slot {
    stop_signal cut; // the probe's own stop: its wait ends now
    bool sent = false;
    bool done = false;
    steady::time_point started, replied;
    probe_reply reply;
};

} // namespace

std::vector<probe_reply> watch_driver::probe_round(int limit, const stop_signal& stop) {
    std::vector<round_slot> slots(static_cast<std::size_t>(limit));
    std::mutex mutex;
    std::condition_variable changed;
    const int lanes = std::min(limit, fast_window);
    pool_->grow(lanes);
    std::atomic<int> next{1};
    // A lane alone on the driver's thread (no thread to spare) has no one to cut its waits, so
    // its probes wait under the watch's stop instead of their own.
    auto lane = [&](bool alone) {
        for (;;) {
            const int ttl = next.fetch_add(1);
            if (ttl > limit) return;
            round_slot& slot = slots[static_cast<std::size_t>(ttl - 1)];
            probe_reply reply; // a probe that never went out (a stop came first) is a timeout
            const stop_signal& waits_on = alone ? stop : slot.cut;
            if (icmp_prober* prober = waits_on.requested() ? nullptr : pool_->acquire(waits_on)) {
                {
                    std::lock_guard lock(mutex);
                    slot.started = steady::now();
                    slot.sent = true;
                }
                {
                    const stop_scope own_wait(waits_on);
                    reply = prober->send_echo(destination_, ttl, probe_tos, options_.probe_timeout_ms);
                }
                pool_->release(prober);
            }
            {
                std::lock_guard lock(mutex);
                slot.reply = reply;
                slot.replied = steady::now();
                slot.done = true;
            }
            changed.notify_all();
        }
    };
    if (!lanes_) lanes_ = std::make_unique<lane_pool>();
    const std::function<void()> job = [&] { lane(false); };
    const int started = lanes_->start(lanes, job);
    if (started == 0) {
        lane(true); // no thread to spare: one probe after another, each to its timeout
    } else {
        // Cuts the waits that are over, as the fast trace does: a probe whose higher TTLs have
        // answered waits cut_wait of the nearest one's round trip; a probe beyond the
        // destination's answer is not needed; a stop ends every probe.
        std::unique_lock lock(mutex);
        for (;;) {
            bool all_done = true;
            steady::time_point wake = steady::now() + fast_poll_slice;
            const steady::time_point now = steady::now();
            std::optional<steady::duration> allowed;
            steady::time_point answered_at;
            int end = limit + 1; // the lowest TTL that ended the route, so far
            for (int ttl = 1; ttl <= limit; ++ttl) {
                const round_slot& slot = slots[static_cast<std::size_t>(ttl - 1)];
                if (slot.done && slot.reply.answered() &&
                    (slot.reply.address == destination_ || slot.reply.kind == reply_kind::unreachable)) {
                    end = ttl;
                    break;
                }
            }
            for (int ttl = limit; ttl >= 1; --ttl) {
                round_slot& slot = slots[static_cast<std::size_t>(ttl - 1)];
                if (slot.done) {
                    if (slot.reply.answered() && ttl <= end) {
                        const steady::duration rtt =
                            std::chrono::microseconds(std::max<std::int64_t>(slot.reply.rtt_us, 0));
                        allowed = cut_wait(rtt, slot.replied - slot.started);
                        answered_at = slot.replied;
                    }
                    continue;
                }
                all_done = false;
                if (slot.cut.requested()) continue;
                if (stop.requested() || ttl > end) {
                    slot.cut.request();
                } else if (allowed && slot.sent) {
                    const steady::time_point deadline = std::max(slot.started, answered_at) + *allowed;
                    if (deadline <= now)
                        slot.cut.request();
                    else
                        wake = std::min(wake, deadline);
                }
            }
            if (all_done) break;
            // The stop may come from a signal handler, which cannot notify: look in slices.
            changed.wait_until(lock, wake);
        }
    }
    lanes_->finish();
    std::vector<probe_reply> replies;
    replies.reserve(slots.size());
    for (const round_slot& slot : slots) replies.push_back(slot.reply);
    return replies;
}

void watch_driver::take_round(const std::vector<probe_reply>& replies, watch_round& round) {
    const int limit = static_cast<int>(replies.size());
    // The route ends at the destination's answer, or at an unreachable: no probe gets past it.
    int end = 0;
    for (int ttl = 1; ttl <= limit && end == 0; ++ttl) {
        const probe_reply& reply = replies[static_cast<std::size_t>(ttl - 1)];
        if ((reply.answered() && reply.address == destination_) || reply.kind == reply_kind::unreachable) end = ttl;
    }
    int length = limit;
    if (end > 0) {
        length = end;
        route_length_ = end;
        if (static_cast<int>(hops_.size()) > end) hops_.resize(static_cast<std::size_t>(end));
    } else if (route_length_ > 0 && replies.back().answered()) {
        // A router answered where the destination was: the route grew; look for its end again.
        route_length_ = 0;
    }
    if (static_cast<int>(hops_.size()) < length) hops_.resize(static_cast<std::size_t>(length));
    round.number = ++rounds_;
    for (int ttl = 1; ttl <= length; ++ttl) {
        const probe_reply& reply = replies[static_cast<std::size_t>(ttl - 1)];
        hops_[static_cast<std::size_t>(ttl - 1)].add(reply);
        round.hops.push_back(round_hop{ttl, reply});
    }
}

void watch_driver::look_up_names(const stop_signal& stop) {
    if (names_ == nullptr) return;
    const stop_scope scope(stop);
    for (std::size_t i = 0; i < hops_.size(); ++i) {
        for (std::size_t a = 0; a < hops_[i].addresses().size(); ++a) {
            const ip_address address = hops_[i].addresses()[a].address;
            if (!named_.insert(address).second) continue;
            if (stop.requested()) {
                named_.erase(address);
                return;
            }
            const std::optional<std::string> name = names_->reverse_name(address);
            if (!name || !is_clean_host_name(*name)) continue;
            for (hop_stats& hop : hops_) hop.set_name(address, *name);
        }
    }
}

watch_outcome watch_driver::run(const stop_signal& stop, const std::function<void(const watch_round&)>& on_round) {
    pool_ = std::make_unique<prober_pool>(open_, destination_.family());
    std::string open_error;
    if (!pool_->open_first(open_error)) {
        error_ = icmp_failure_text(open_error);
        return watch_outcome::no_icmp;
    }
    // The lanes are started before the schedule begins, so the first round starts on time
    // as the later ones do.
    if (!lanes_) lanes_ = std::make_unique<lane_pool>();
    lanes_->prepare(std::min(options_.max_ttl, fast_window));
    steady::time_point next_start = steady::now();
    while (options_.rounds == 0 || rounds_ < options_.rounds) {
        if (!wait_until(next_start, stop)) return watch_outcome::stopped;
        const int limit = route_length_ > 0 ? route_length_ : options_.max_ttl;
        const std::vector<probe_reply> replies = probe_round(limit, stop);
        if (stop.requested()) return watch_outcome::stopped;
        for (const probe_reply& reply : replies) {
            if (reply.kind == reply_kind::send_error) {
                error_ = send_failed_text(pool_->first(), reply.error);
                return watch_outcome::send_failed;
            }
            if (reply.answered() && (reply.address == destination_ || reply.kind == reply_kind::unreachable)) break;
        }
        watch_round round;
        take_round(replies, round);
        look_up_names(stop);
        if (on_round) on_round(round);
        if (stop.requested()) return watch_outcome::stopped;
        next_start += options_.interval;
        next_start = std::max(next_start, steady::now());
    }
    return watch_outcome::completed;
}

} // namespace hop
