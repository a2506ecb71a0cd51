/*
 * Watches the route to one host round after round, printing as it goes and summing up at the end.
 * The host is resolved once, then a driver probes that address and hands each finished round to a
 * callback, which feeds a change log and prints the round as JSON or text, or not at all. SIGINT
 * and SIGTERM reach both the look-up and the driver through one shared stop object, and the
 * signal's number is kept for the exit status.
 */
#include "app/headless_watch.h"

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

#include "platform/linux/system_name_service.h"
#include "platform/name_service.h"
#include "platform/stop_scope.h"
#include "setup/trace_setup.h"
#include "tracing/destination.h"
#include "watch/route_changes.h"
#include "watch/watch_driver.h"
#include "watch/watch_output.h"

namespace hop {

namespace {

// While it lives, SIGINT and SIGTERM request `stop`: an atomic store and a write(), which a
// signal handler may make.
std::atomic<stop_signal*> signalled_stop{nullptr};
// Number of the first signal since the last watch_signals was made, 0 while there is none.
std::atomic<int> watch_signal{0};

// The exchange succeeds only while the stored number is 0, so a SIGTERM after a SIGINT leaves 2 in
// place and the exit status stays 130. The stop is requested again for each signal.
void stop_watch_on_signal(int number) {
    int none = 0;
    watch_signal.compare_exchange_strong(none, number);
    if (stop_signal* stop = signalled_stop.load()) stop->request();
}

class watch_signals {
public:
    // The number is cleared and the stop published before the handlers go in, so a signal arriving
    // at once finds both ready. The destructor goes the other way: the old handlers return before
    // the pointer is cleared.
    explicit watch_signals(stop_signal& stop) {
        watch_signal.store(0);
        signalled_stop.store(&stop);
        struct sigaction action {};
        action.sa_handler = stop_watch_on_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, &old_int_);
        sigaction(SIGTERM, &action, &old_term_);
    }
    ~watch_signals() {
        sigaction(SIGINT, &old_int_, nullptr);
        sigaction(SIGTERM, &old_term_, nullptr);
        signalled_stop.store(nullptr);
    }
    watch_signals(const watch_signals&) = delete;
    watch_signals& operator=(const watch_signals&) = delete;
    int signal_number() const { return watch_signal.load(); }

private:
    struct sigaction old_int_ {};
    struct sigaction old_term_ {};
};

void print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Microseconds as milliseconds with three decimals: 12345 gives "12.345".
std::string milliseconds_text(std::int64_t rtt_us) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(rtt_us) / 1000.0);
    return text;
}

} // namespace

std::string round_line(const watch_round& round) {
    int silent = 0;
    for (const round_hop& hop : round.hops)
        if (!hop.reply.answered()) ++silent;
    std::string line = "round " + std::to_string(round.number) + ": " + std::to_string(round.hops.size()) +
                       (round.hops.size() == 1 ? " hop, " : " hops, ") + std::to_string(silent) + " without answer";
    if (!round.hops.empty() && round.hops.back().reply.answered())
        line += ", " + to_text(round.hops.back().reply.address) + " in " +
                milliseconds_text(round.hops.back().reply.rtt_us) + " ms";
    return line + "\n";
}

int watch_and_print(const watch_request& request, const prober_opener& open_prober) {
    destination_history history;
    const std::optional<std::string> destination = accept_destination(request.trace.host, history);
    if (!destination) return usage_error("the host to watch holds no name");

    stop_signal stop;
    // Declared after `stop`, so it is destroyed first and the handler never holds a pointer to a
    // dead object.
    const watch_signals signals(stop);
    const std::unique_ptr<name_service> names = make_system_name_service();
    std::optional<resolved_host> address;
    {
        // The look-up gives up at a stop (stop_scope.h).
        start_abandonable_helper();
        const stop_scope scope(stop);
        address = names->resolve(*destination, request.trace.family);
    }
    // Tested before the address, since a look-up given up at a signal may have none and would be
    // reported as a host that cannot be resolved.
    if (signals.signal_number() != 0) return 128 + signals.signal_number();
    if (!address) {
        std::fprintf(stderr, "hopscope: cannot resolve %s\n", destination->c_str());
        return 1;
    }

    watch_options options;
    options.rounds = request.count;
    options.interval = std::chrono::milliseconds(request.interval_ms);
    options.probe_timeout_ms = request.probe_timeout_ms;
    options.max_ttl = request.trace.max_ttl;
    if (const std::string error = watch_options_error(options); !error.empty()) return usage_error(error);

    watch_driver driver(open_prober, request.trace.reverse_names ? names.get() : nullptr, address->address, options);
    route_change_log changes;
    const watch_outcome outcome = driver.run(stop, [&](const watch_round& round) {
        // Noted in every format, even when the round prints nothing, because the list below the
        // final table is taken from this log.
        const std::vector<route_change> seen = changes.note(round, std::chrono::system_clock::now());
        if (request.format == watch_format::json) {
            print(round_json(round, driver.hops()) + "\n");
            for (const route_change& change : seen) print(route_change_json(change) + "\n");
        }
        if (request.format == watch_format::rounds) {
            print(round_line(round));
            for (const route_change& change : seen) print("  " + route_change_line(change) + "\n");
        }
    });
    // Returns before any summary, unlike a failed send, which is reported only after the results
    // are printed.
    if (outcome == watch_outcome::no_icmp) {
        std::fprintf(stderr, "hopscope: cannot watch %s: %s\n", destination->c_str(), driver.error().c_str());
        return 1;
    }
    // What the rounds saw is printed also after a stop or a failed send.
    if (request.format == watch_format::json) {
        print(summary_json(driver.rounds(), driver.hops()) + "\n");
    } else {
        print("Watch of " + *destination + " (" + to_text(address->address) + "), " + std::to_string(driver.rounds()) +
              (driver.rounds() == 1 ? " round\n" : " rounds\n") + report_table(driver.hops()));
        // The route's changes, each with its time, below the table.
        if (!changes.all().empty()) {
            std::string list = "Route changes:\n";
            for (const route_change& change : changes.all()) list += "  " + route_change_line(change) + "\n";
            print(list);
        }
    }
    // The stream's error flag stays set, so this one test also catches a failed write in an
    // earlier round; print() itself checks nothing.
    if (std::ferror(stdout)) {
        std::fputs("hopscope: can't write to standard output\n", stderr);
        return 1;
    }
    if (outcome == watch_outcome::send_failed) {
        std::fprintf(stderr, "hopscope: cannot watch %s: %s\n", destination->c_str(), driver.error().c_str());
        return 1;
    }
    // SIGINT gives 128 + 2 = 130. A watch that ends without a signal gives 0.
    if (outcome == watch_outcome::stopped && signals.signal_number() != 0) return 128 + signals.signal_number();
    return 0;
}

int run_headless_watch(const watch_request& request) {
    // The rounds go out by the method asked for (--method, -U, -T, -p), as a trace's probes do.
    return watch_and_print(request, system_prober_opener(request.trace.probing));
}

} // namespace hop
