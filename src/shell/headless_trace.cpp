/*
 * Runs one trace from the command line and prints its rows to standard output. The arguments
 * become a trace_request, from which trace_and_print builds the resolver, store and engine, with a
 * row_printer standing in for the windows. The calling thread then starts the trace and blocks
 * until it ends, while rows arrive through the sinks. A signal reaches the engine through one
 * global atomic pointer, set only while a stop_on_signals object lives. The engine's last outcome
 * decides the exit status.
 */
#include "shell/headless_trace.h"

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "location/cache_readers.h"
#include "location/hop_location.h"
#include "platform/data_dir.h"
#include "platform/icmp_prober.h"
#include "platform/linux/system_name_service.h"
#include "tracing/destination.h"
#include "tracing/hop_resolver.h"
#include "tracing/trace_engine.h"
#include "tracing/trace_store.h"

namespace hop {

namespace {

// The usage error in parse_args and the help text spell this limit out as 600000, so a change here
// must be made there too.
constexpr int max_probe_timeout_ms = 600000;

// Location resolution for the trace mode: the update, hosts and networks caches from the
// data directory, and DNS LOC records first when --loc-records is given. A cache that
// cannot be read is reported on standard error and the trace goes on without it.
std::unique_ptr<hop_resolver> make_headless_resolver(view_state&) {
    // Only errors are of use without a window; the progress calls are accepted and dropped.
    struct error_printer final : load_progress {
        void progress_stage(std::string_view) override {}
        void progress_range(int, int) override {}
        void progress_step(int) override {}
        void show_error(std::string_view message) override {
            // A string_view need not end in a null character, so its length is passed as the
            // precision.
            std::fprintf(stderr, "hopscope: %.*s\n", static_cast<int>(message.size()), message.data());
        }
    } ui;
    auto resolver = std::make_unique<owning_location_resolver>(std::make_unique<dns_loc_lookup>(make_system_name_service()));
    // The resolver owns the table, so it has to exist before the caches can be loaded into it.
    load_location_caches(resolver->table(), cache_directory(), ui);
    return resolver;
}

// While it lives, SIGINT and SIGTERM ask `engine` to stop. A stop request is one atomic
// store, which a signal handler may make.
std::atomic<trace_engine*> stopped_engine{nullptr};
// A handler may touch an atomic only if it is lock-free: with a hidden lock, a signal that
// interrupted the lock's holder would wait for it forever.
static_assert(std::atomic<trace_engine*>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

void request_stop_on_signal(int) {
    // The pointer is null when no trace is registered, and the signal then does nothing.
    if (trace_engine* engine = stopped_engine.load()) engine->request_stop();
}

class stop_on_signals {
public:
    explicit stop_on_signals(trace_engine& engine) {
        // Stored before the handlers are installed, so the first signal they catch already finds
        // the engine.
        stopped_engine.store(&engine);
        struct sigaction action {};
        action.sa_handler = request_stop_on_signal;
        sigemptyset(&action.sa_mask);
        // System calls that can be restarted carry on after the handler instead of failing with
        // EINTR; the stop itself travels through the engine's request.
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, &old_int_);
        sigaction(SIGTERM, &action, &old_term_);
    }
    ~stop_on_signals() {
        // The old handlers come back before the pointer is cleared. The other way round, a signal
        // arriving in between would be caught and lost.
        sigaction(SIGINT, &old_int_, nullptr);
        sigaction(SIGTERM, &old_term_, nullptr);
        stopped_engine.store(nullptr);
    }
    // A copy would restore the old handlers a second time and clear the pointer while the first
    // object still needs it.
    stop_on_signals(const stop_on_signals&) = delete;
    stop_on_signals& operator=(const stop_on_signals&) = delete;

private:
    struct sigaction old_int_ {};
    struct sigaction old_term_ {};
};

// Draws nothing: the trace mode has no map.
class no_picture final : public map_picture {
public:
    void draw_marker(const view_state&, map_position, bool) override {}
    void draw_route(const view_state&, map_position, map_position, bool) override {}
    void draw_label(const view_state&, std::string_view, int, map_position, colour_t, bool) override {}
    void redraw_map() override {}
};


// Returns the exit status 2, so a caller can report the error and return in one statement.
int usage_error(const std::string& message) {
    std::fprintf(stderr, "hopscope: %s\nUsage: hopscope --trace HOST [--probe-timeout MS] [--loc-records]\n",
                 message.c_str());
    return 2;
}

std::optional<int> parse_timeout(const char* text) {
    // strtol sets errno on overflow but never clears it, so an older error would otherwise look
    // like a bad number.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // The whole text must be a number in range: "250" gives 250, while "250ms" stops at the "m",
    // an empty text leaves end at its start, and "0" is too small. The range check also makes the
    // cast to int lossless.
    if (errno != 0 || end == text || *end != '\0' || value < 1 || value > max_probe_timeout_ms) return std::nullopt;
    return static_cast<int>(value);
}

// Returns the exit status of a usage error, or none when the arguments are good.
std::optional<int> parse_args(int argc, char** argv, trace_request& args) {
    bool have_host = false;
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--loc-records") {
            args.loc_records = true;
        } else if (arg == "--probe-timeout" || arg.rfind("--probe-timeout=", 0) == 0) {
            // Takes both "--probe-timeout 250" and "--probe-timeout=250". The value stays a
            // pointer into argv, so it ends in a null character as strtol needs. When the option
            // is repeated, the last value counts.
            const char* value = nullptr;
            if (arg == "--probe-timeout") {
                if (i + 1 >= argc) return usage_error("--probe-timeout needs a number of milliseconds");
                // Steps past the value as well, or the loop would take it for the HOST.
                value = argv[++i];
            } else {
                value = argv[i] + std::strlen("--probe-timeout=");
            }
            const auto ms = parse_timeout(value);
            if (!ms) return usage_error("--probe-timeout takes whole milliseconds from 1 to 600000, not \"" +
                                        std::string(value) + "\"");
            args.probe_timeout_ms = *ms;
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" does not get here, because of the size check, and is taken as the HOST.
            return usage_error("unknown option " + std::string(arg));
        } else if (have_host) {
            return usage_error("only one HOST can be traced");
        } else {
            args.host = std::string(arg);
            have_host = true;
        }
    }
    if (!have_host) return usage_error("--trace needs a HOST");
    return std::nullopt;
}

} // namespace

// The range and the default are typed into this text, so they must be kept in step with the
// constants by hand.
const char* headless_trace_help() {
    return "  --trace HOST         Trace the route to HOST without a window and print each row as it\n"
           "                       arrives: colour, name, address, location and time, separated by tabs.\n"
           "                       The colour is black (a hop), red (\"Timed out. Retrying... \" and\n"
           "                       errors), blue (\"Done\") or 0xBBGGRR. Only the first word of HOST\n"
           "                       counts. Ctrl-C or SIGTERM stops the trace at once, also while a\n"
           "                       name is being looked up. Exit status: 0 when the trace ran (also\n"
           "                       when stopped), 1 when the destination did not resolve, no ICMP\n"
           "                       socket could be opened or a probe could not be sent, 2 for a\n"
           "                       usage error.\n"
           "    --probe-timeout MS How long each probe waits for its answer, 1 to 600000 ms\n"
           "                       (default 5000).\n"
           "    --loc-records      Look for DNS LOC records of the hops' names first.\n"
           "                       Tracing needs an ICMP socket: run as root, give the program\n"
           "                       CAP_NET_RAW (setcap cap_net_raw+ep hopscope), or allow ping sockets\n"
           "                       for your group (sysctl net.ipv4.ping_group_range).\n";
}

void row_printer::add_hop_row(const hop_t& hop) { print(hop.colour, hop.name, hop.address, hop.location, hop.time); }

void row_printer::add_message_row(std::string_view text, std::int32_t colour, row_kind) {
    // Single spaces fill the columns a message lacks, so each line has five tab-separated fields
    // whichever kind of row it shows.
    print(colour, text, " ", " ", " ");
}

void row_printer::print(std::int32_t colour, std::string_view name, std::string_view address,
                        std::string_view location, std::string_view time) {
    if (!print_) return;
    // Held over both the write and the flush, so rows printed from different threads through this
    // printer cannot mix.
    std::lock_guard guard(mutex_);
    const std::string line = colour_word(colour) + "\t" + std::string(name) + "\t" + std::string(address) + "\t" +
                             std::string(location) + "\t" + std::string(time) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    // Standard output is usually block-buffered when it goes to a pipe or file; without the flush,
    // rows would show up late instead of as they arrive.
    std::fflush(stdout);
}

std::string colour_word(std::int32_t colour) {
    if (colour == colour_black) return "black";
    if (colour == colour_red) return "red";
    if (colour == colour_blue) return "blue";
    char hex[16];
    // At least six digits, padded with zeros: 65280 becomes "0x00FF00". Even eight digits fit the
    // buffer with the prefix and the ending null.
    std::snprintf(hex, sizeof hex, "0x%06X", static_cast<unsigned>(colour));
    return hex;
}

int trace_and_print(view_state& view, map_picture& picture, const trace_request& request) {
    destination_history history;
    // The history is new and local, so nothing from an earlier run can affect the destination.
    const std::optional<std::string> destination = accept_destination(request.host, history);
    if (!destination) {
        std::fputs("hopscope: the host to trace holds no name\n", stderr);
        return 2;
    }

    // Set before the engine starts, as the resolver goes by this option when it decides whether to
    // ask for LOC records first.
    view.options.use_loc_records = request.loc_records ? 1 : 0;
    row_printer printer;
    // The one printer fills three of the four sinks, so its mutex covers hop rows and message rows
    // alike.
    const store_sinks sinks{printer, printer, picture, printer};
    const std::unique_ptr<hop_resolver> resolver = make_headless_resolver(view);
    const std::unique_ptr<name_service> names = make_system_name_service();
    // The store and engine refer to the objects declared above them. Locals are destroyed in
    // reverse order, so those objects must stay declared first.
    trace_store store(view, *resolver, sinks);
    trace_engine engine(view, store, sinks, *names, [](std::string& error) { return open_icmp_prober(error); },
                        engine_options{request.probe_timeout_ms});

    // SIGINT and SIGTERM ask the trace to stop, whatever the worker is waiting for.
    const stop_on_signals stop_signals(engine);
    engine.start_trace(*destination);
    // Blocks until the trace is over, so the outcome read below is the final one.
    engine.wait();

    switch (engine.last_outcome()) {
    case trace_outcome::completed:
    // A trace stopped by a signal still counts as having run, so it shares status 0 with a
    // completed one.
    case trace_outcome::stopped:
        return 0;
    default:
        return 1;
    }
}

int run_headless_trace(int argc, char** argv) {
    trace_request args;
    // A status is present only when the arguments were bad; the usage message has been printed by
    // then.
    if (const auto status = parse_args(argc, argv, args)) return *status;
    auto view = std::make_unique<view_state>();
    no_picture picture;
    return trace_and_print(*view, picture, args);
}

} // namespace hop
