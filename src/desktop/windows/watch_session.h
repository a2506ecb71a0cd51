#pragma once
// A watch of a route from the desktop program: the round driver on a thread of its own, its
// statistics handed to the UI thread at most every update_period (so a fast watch never
// floods the window), and the end told once the thread is done.
//
// The driver's thread resolves the destination first (a stop gives up the look-up), then runs
// the rounds until request_stop. After each round it copies the statistics and the round into
// a snapshot under a mutex; a timer on the UI thread takes the newest snapshot when there is
// one and emits updated. When the thread ends, finished is emitted on the UI thread after a
// last updated, the thread joined.

#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "map/view_state.h"
#include "platform/name_service.h"
#include "platform/stop_scope.h"
#include "render/watch_overlay.h"
#include "tracing/trace_engine.h"
#include "tracing/trace_store.h"
#include "watch/watch_driver.h"

namespace hop {

// What the window shows of a watch: the rounds so far, each TTL's statistics and the last
// round's replies.
struct watch_snapshot {
    int rounds = 0;
    std::vector<hop_stats> hops;
    watch_round last_round;
    // Where each address of each TTL stands, beside hops[ttl - 1].addresses(); none while
    // unplaced. Empty without a locator.
    std::vector<std::vector<std::optional<map_position>>> places;
};

// Where the hop at `address` (network byte order) stands, asked with its reverse name when it
// has one and a round trip it answered in (microseconds). Runs on the watch's thread.
using watch_locator = std::function<std::optional<map_position>(
    const ip_address& address, const std::optional<std::string>& name, std::int64_t rtt_us)>;

class watch_session final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds update_period{250};

    // Watches `destination` (a host name or address, as the destination dialog gives it)
    // through probers of `open_prober`, looking up names with `names` (which must outlive the
    // session). Nothing runs before start.
    watch_session(prober_opener open_prober, name_service& names, std::string destination, watch_options options,
                  QObject* parent = nullptr);
    // Stops the watch and waits for its thread.
    ~watch_session() override;
    watch_session(const watch_session&) = delete;
    watch_session& operator=(const watch_session&) = delete;

    // The family of the destination name's address (IPv4 unless set); before start.
    void set_family(family_choice family) { family_ = family; }
    // Before start: how the addresses are placed on the map. Each address is asked once, and
    // once more when its reverse name arrives after it was first asked without one.
    void set_locator(watch_locator locate) { locate_ = std::move(locate); }
    void start();
    // Asks the watch to end; finished follows soon (within a few stop_poll_slice).
    void request_stop();
    bool running() const { return thread_.joinable(); }

    const std::string& destination() const { return destination_; }
    // The newest statistics handed over (UI thread).
    const watch_snapshot& latest() const { return shown_; }
    // Once finished: how the watch ended (none when the destination did not resolve), and
    // why it failed (empty unless it did).
    std::optional<watch_outcome> outcome() const { return outcome_; }
    const std::string& error() const { return error_; }

signals:
    // New statistics in latest().
    void updated();
    // The watch has ended and its thread is joined.
    void finished();

private:
    void run();
    // The places of the addresses seen so far (the watch's thread).
    std::vector<std::vector<std::optional<map_position>>> locate(const std::vector<hop_stats>& hops);
    void take_snapshot();
    void end();

    prober_opener open_prober_;
    name_service& names_;
    std::string destination_;
    watch_options options_;
    family_choice family_ = family_choice::ipv4;
    watch_locator locate_;
    struct located {
        std::optional<map_position> at;
        bool named = false;
    };
    std::map<ip_address, located> located_; // the watch's thread only
    stop_signal stop_;
    std::thread thread_;
    QTimer timer_;

    std::mutex mutex_; // guards pending_ and fresh_
    watch_snapshot pending_;
    bool fresh_ = false;

    watch_snapshot shown_;
    // Set by the thread before it says it is done, read once it is joined.
    std::optional<watch_outcome> outcome_;
    std::string error_;
};

// Adds the last round of `watch` to the end of `store`'s trace list as a trace named
// `name`, as a trace of the same route would be: a hop row for each TTL that answered (its
// reverse name from the statistics), "Timed out. Retrying... " for one that did not, and
// "Done" when the destination answered. Refused (false) while a trace is written, and
// nothing is added for a watch without rounds.
bool add_watch_trace(trace_store& store, const watch_snapshot& watch, const std::string& name);

// The map's overlay of a watch: its route from the places of the snapshot (none without
// places), each TTL's mean and loss.
watch_overlay watch_map_overlay(const watch_snapshot& watch);

} // namespace hop
