#pragma once
// The trace engine: runs one trace at a time on a worker thread. The worker resolves the
// destination and sends one ICMP echo request per TTL, 1, 2, ... (by default; the options may
// name the first and the largest TTL), until the destination answers, the probe of TTL 29
// has gone out, a probe cannot be sent, or a stop is requested; every
// answer becomes a hop of the trace store, every probe without one a red
// "Timed out. Retrying... " row.
//
// A stop ends the trace soon (well under a second) in every phase: the worker runs under a
// stop_scope, so the probe's wait and the name and LOC look-ups give up when it is asked.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

#include "platform/icmp_prober.h"
#include "platform/name_service.h"
#include "platform/probe_method.h"
#include "platform/stop_scope.h"
#include "tracing/busy_state.h"
#include "tracing/destination.h"
#include "tracing/trace_sinks.h"
#include "tracing/trace_store.h"

namespace hop {

inline constexpr int default_probe_timeout_ms = 5000;
inline constexpr int max_probes = 29;
// The largest TTL an IPv4 header holds.
inline constexpr int max_ttl_limit = 255;
inline constexpr int probe_tos = 8;

inline constexpr const char* tracing_status_text = "Tracing";
inline constexpr const char* ready_status_text = "Ready";
inline constexpr const char* resolve_failed_text = "Can't resolve IP name";
inline constexpr const char* send_failed_prefix = "Can't send probe: ";

struct engine_options {
    int probe_timeout_ms = default_probe_timeout_ms;
    // Probe many TTLs at once (fast_trace.h) instead of one after another; the rows are the same.
    bool fast = false;
    // The TTLs probed, first_ttl to max_ttl; the engine keeps them within 1..max_ttl_limit,
    // first_ttl no greater than max_ttl.
    int first_ttl = 1;
    int max_ttl = max_probes;
    // Look up the hops' reverse names; without them every hop shows its dotted address.
    bool reverse_names = true;
    // The family a destination name is traced in (an address typed as such is traced in its own).
    family_choice family = family_choice::ipv4;
    // How the probes go out (ICMP, UDP or TCP), for whoever opens the prober; the engine
    // itself sees only icmp_prober.
    probe_method_choice probing{};
};

// The name of the settings value that turns the fast trace on (any value but 0), and its
// default. The desktop program reads it into engine_options::fast once it keeps settings.
inline constexpr const char* fast_mode_setting = "Fast Mode";
inline constexpr int fast_mode_default = 0;

// The hop row for an answer: its address, its round trip, and its reverse name when that is
// clean (else no name). No location yet.
hop_t answer_hop(const probe_reply& reply, const std::optional<std::string>& reverse_name);

// Opens the ICMP echo service of a family (ICMP for IPv4, ICMPv6 for IPv6); on failure returns
// null and says why in `error`. The fast trace calls it again for further probers, from
// several of its threads at once. Made from a function of (ip_family, std::string&), or of
// (std::string&) alone for one that opens IPv4 probers only: an IPv6 trace then finds none.
class prober_opener {
public:
    using prober_ptr = std::unique_ptr<icmp_prober>;
    prober_opener() = default;
    prober_opener(std::nullptr_t) {}
    template <typename F>
    requires std::is_invocable_r_v<prober_ptr, F&, ip_family, std::string&> prober_opener(F open)
        : open_(std::move(open)) {}
    template <typename F>
    requires(std::is_invocable_r_v<prober_ptr, F&, std::string&> && !std::is_invocable_v<F&, ip_family, std::string&>)
        prober_opener(F open)
        : open_([open = std::move(open)](ip_family family, std::string& error) mutable -> prober_ptr {
              if (family == ip_family::v4) return open(error);
              error = ipv4_only_text;
              return nullptr;
          }) {}

    explicit operator bool() const { return static_cast<bool>(open_); }
    prober_ptr operator()(ip_family family, std::string& error) const { return open_(family, error); }
    // An IPv4 prober.
    prober_ptr operator()(std::string& error) const { return open_(ip_family::v4, error); }

    static constexpr const char* ipv4_only_text = "Can't open ICMPv6 socket: only IPv4 probes can be sent";

private:
    std::function<prober_ptr(ip_family, std::string&)> open_;
};

// How the last trace ended.
enum class trace_outcome {
    none,        // no trace has ended yet
    completed,   // the destination answered or the probes ran out; "Done" was added
    stopped,     // a stop request ended it; no "Done"
    unresolved,  // the destination did not resolve; nothing stored
    no_icmp,     // no ICMP socket could be opened; nothing stored
    send_failed, // the system refused to send a probe; a red row says why, no "Done"
};

// The row that ends a trace whose probe could not be sent, e.g.
// "Can't send probe: Network is unreachable", in the words of the prober that sent it.
std::string send_failed_text(const icmp_prober& prober, int error);

// The text of the row shown when no ICMP socket can be opened: the reason and what to do.
std::string icmp_failure_text(const std::string& error);

class trace_engine {
public:
    trace_engine(busy_state& busy, trace_store& store, store_sinks sinks, name_service& names,
                 prober_opener open_prober, engine_options options = {});
    // Asks a running trace to stop and waits for its worker.
    ~trace_engine();
    trace_engine(const trace_engine&) = delete;
    trace_engine& operator=(const trace_engine&) = delete;

    // Start Trace once the destination dialog has given `destination`: forgets any earlier
    // stop request, prepares the windows and starts the worker. Refused (false) while a
    // trace runs or for an empty destination.
    bool start_trace(std::string destination);
    // The same trace as start_trace, but run on the calling thread: returns once it has ended
    // (false, at once, when start_trace would refuse it). A program with nothing else to do
    // meanwhile spares a thread's start and the hand-over at its end. request_stop, from
    // another thread or a signal handler, stops it as it stops the worker.
    bool run_trace(std::string destination);
    // Stop Trace: the worker gives up what it is waiting for (name resolution, the probe,
    // a reverse or LOC look-up) and ends without "Done". An atomic store and a write to an
    // eventfd, so a signal handler may call it.
    void request_stop();
    // Waits until the worker of the last trace has ended.
    void wait();

    // The family the next trace's destination name is looked up in (the destination dialog's
    // choice); not while a trace runs.
    void set_family(family_choice family) { options_.family = family; }

    trace_outcome last_outcome() const { return outcome_.load(); }
    const std::string& destination() const { return destination_; }
    destination_history& history() { return history_; }

private:
    // What start_trace does before the worker starts; false when the trace is refused.
    bool prepare_trace(std::string destination);
    void trace_worker(const std::string& destination);
    void end_without_trace(std::string_view row_text, trace_outcome outcome);
    // The row of one probe's reply, the same in both ways of tracing: a send error ends the
    // trace with its reason (send_failed); a probe without an answer is a timeout row, unless
    // a stop cut its wait short; an answer names the trace at the first one and is a hop,
    // added by `add_hop`, and the destination's ends the trace. A stop ends it after the row.
    // Returns whether the trace goes on; `outcome` says how it ended when it was not completed.
    bool add_reply_row(const icmp_prober& prober, const probe_reply& reply, const ip_address& destination_address,
                       const std::string& destination, bool& first_answer, const std::function<void()>& add_hop,
                       trace_outcome& outcome);
    // The fast trace's loop (fast_trace.cpp): probes up to fast_window TTLs at once and adds
    // their rows in TTL order. Returns how the trace ended.
    trace_outcome trace_fast(icmp_prober& prober, const resolved_host& destination_address,
                             const std::string& destination);
    void enter_tracing_state();
    void leave_tracing_state();

    busy_state& busy_;
    trace_store& store_;
    store_sinks sinks_;
    name_service& names_;
    prober_opener open_prober_;
    engine_options options_;

    std::string destination_;
    destination_history history_;
    // Also wakes the probe's wait at once (stop_scope.h).
    stop_signal stop_requested_;
    static_assert(std::atomic<bool>::is_always_lock_free, "request_stop must be async-signal-safe");
    std::atomic<trace_outcome> outcome_{trace_outcome::none};
    std::thread worker_;
};

} // namespace hop
