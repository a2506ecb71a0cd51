/*
 * Runs a route watch on a worker thread and passes its statistics to the UI thread through a
 * mutex-guarded snapshot. The worker resolves the destination, drives the rounds and overwrites
 * `pending_` after each one, setting `fresh_`; a timer on the UI thread copies that into `shown_`,
 * which is read there without the lock. When the worker is finished it queues `end`, which joins
 * it and hands over what the timer had not yet taken. Two free functions turn a snapshot into a
 * stored trace and into a map overlay.
 */
#include "desktop/windows/watch_session.h"

#include <utility>

namespace hop {

watch_session::watch_session(prober_opener open_prober, name_service& names, std::string destination,
                             watch_options options, QObject* parent)
    : QObject(parent), open_prober_(std::move(open_prober)), names_(names), destination_(std::move(destination)),
      options_(options) {
    timer_.setInterval(update_period);
    connect(&timer_, &QTimer::timeout, this, [this] { take_snapshot(); });
}

// Joining here, before the members are destroyed, keeps everything `run` uses alive until it
// returns. An `end` still queued is discarded by Qt with the object, so `finished` is not emitted
// in that case.
watch_session::~watch_session() {
    stop_.request();
    if (thread_.joinable()) thread_.join();
}

void watch_session::start() {
    if (thread_.joinable()) return;
    timer_.start();
    thread_ = std::thread([this] { run(); });
}

void watch_session::request_stop() { stop_.request(); }

void watch_session::run() {
    std::optional<resolved_host> address;
    {
        // The look-up gives up at a stop.
        start_abandonable_helper();
        const stop_scope scope(stop_);
        address = names_.resolve(destination_, family_);
    }
    // Stays `stopped` when a stop cut the look-up short: there is then no address, and neither
    // branch below runs. A look-up that failed without a stop clears it and sets the error
    // instead.
    std::optional<watch_outcome> outcome = watch_outcome::stopped;
    std::string error;
    if (!address && !stop_.requested()) {
        outcome.reset();
        error = resolve_failed_text;
    } else if (address) {
        watch_driver driver(open_prober_, &names_, address->address, options_);
        outcome = driver.run(stop_, [&](const watch_round& round) {
            // Placed before the lock: a look-up may take a while, and the UI thread takes it.
            std::vector<std::vector<std::optional<map_position>>> places = locate(driver.hops());
            // The fields are replaced under one lock, so the UI thread never pairs the round count
            // of one round with the statistics of another. A round not yet taken is simply
            // overwritten.
            std::lock_guard lock(mutex_);
            pending_.places = std::move(places);
            pending_.rounds = driver.rounds();
            pending_.hops = driver.hops();
            pending_.last_round = round;
            fresh_ = true;
        });
        error = driver.error();
    }
    outcome_ = outcome;
    error_ = error;
    // The end on the UI thread; the session outlives the call (its destructor joins).
    QMetaObject::invokeMethod(
        this, [this] { end(); }, Qt::QueuedConnection);
}

std::vector<std::vector<std::optional<map_position>>> watch_session::locate(const std::vector<hop_stats>& hops) {
    std::vector<std::vector<std::optional<map_position>>> places;
    if (!locate_) return places;
    places.reserve(hops.size());
    for (const hop_stats& hop : hops) {
        std::vector<std::optional<map_position>>& row = places.emplace_back();
        for (const hop_address& seen : hop.addresses()) {
            auto found = located_.find(seen.address);
            // An empty answer is cached too, so an address that could not be placed is not asked
            // about again each round.
            if (found == located_.end() || (!found->second.named && seen.name)) {
                // Rounded to the nearest microsecond: 12.3456 ms gives 12346. Without a best time,
                // -1 is passed.
                const std::int64_t rtt_us =
                    hop.best_ms() ? static_cast<std::int64_t>(*hop.best_ms() * 1000.0 + 0.5) : std::int64_t{-1};
                found = located_
                            .insert_or_assign(seen.address,
                                              located{locate_(seen.address, seen.name, rtt_us), seen.name.has_value()})
                            .first;
            }
            row.push_back(found->second.at);
        }
    }
    return places;
}

void watch_session::take_snapshot() {
    {
        std::lock_guard lock(mutex_);
        if (!fresh_) return;
        fresh_ = false;
        shown_ = pending_;
    }
    emit updated();
}

void watch_session::end() {
    // Once joined, the thread is no longer joinable, so a repeated call emits nothing.
    if (!thread_.joinable()) return;
    thread_.join();
    timer_.stop();
    {
        std::lock_guard lock(mutex_);
        // Rounds finished since the last timer tick would otherwise be lost, as the timer is now
        // stopped.
        if (fresh_) {
            fresh_ = false;
            shown_ = pending_;
        }
    }
    emit updated();
    emit finished();
}

bool add_watch_trace(trace_store& store, const watch_snapshot& watch, const std::string& name) {
    if (store.writing()) return false;
    if (watch.rounds == 0) return true;
    store.append_trace_name(name);
    store.select_trace_name(name);
    store.begin_trace_build();
    bool reached = false;
    for (const round_hop& round_hop : watch.last_round.hops) {
        const probe_reply& reply = round_hop.reply;
        if (!reply.answered()) {
            store.add_message(timed_out_text, colour_red, row_kind::timeout);
            continue;
        }
        hop_t hop;
        hop.kind = row_kind::hop;
        hop.address = reply.address;
        hop.rtt_us = reply.rtt_us;
        hop.colour = colour_black;
        // TTL 1 is index 0. A TTL of 0 would wrap to a huge index, which the size check below
        // rejects.
        const std::size_t index = static_cast<std::size_t>(round_hop.ttl - 1);
        if (index < watch.hops.size())
            for (const hop_address& known : watch.hops[index].addresses())
                if (known.address == reply.address && known.name) hop.name = *known.name;
        store.add_hop(std::move(hop), true);
        reached = reached || reply.kind == reply_kind::echo_reply;
    }
    if (reached) store.add_message(done_text, colour_blue, row_kind::done);
    store.finish_trace();
    return true;
}

} // namespace hop

namespace hop {

watch_overlay watch_map_overlay(const watch_snapshot& watch) {
    std::vector<watch_ttl> ttls;
    ttls.reserve(watch.hops.size());
    for (std::size_t i = 0; i < watch.hops.size(); ++i) {
        const hop_stats& hop = watch.hops[i];
        watch_ttl& ttl = ttls.emplace_back();
        ttl.avg_ms = hop.avg_ms();
        ttl.loss_pct = hop.loss_pct().value_or(0.0);
        const std::vector<hop_address>& seen = hop.addresses();
        for (std::size_t k = 0; k < seen.size(); ++k) {
            std::optional<map_position> at;
            // `places` can be shorter than `hops`, and is empty without a locator; such an address
            // still goes in with its count, but no position.
            if (i < watch.places.size() && k < watch.places[i].size()) at = watch.places[i][k];
            ttl.places.push_back({at, seen[k].count});
        }
    }
    return make_watch_overlay(ttls);
}

} // namespace hop
