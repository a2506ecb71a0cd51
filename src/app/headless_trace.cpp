#include "app/headless_trace.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/headless_flows.h"
#include "app/trace_json.h"
#include "app/trace_table.h"
#include "import/trace_import.h"
#include "location/cache_places.h"
#include "platform/linux/icmp_socket_io.h"
#include "platform/linux/system_name_service.h"
#include "platform/stop_scope.h"
#include "setup/trace_setup.h"
#include "tracing/destination.h"
#include "tracing/hop_resolver.h"
#include "tracing/row_text.h"
#include "tracing/trace_engine.h"
#include "tracing/trace_file.h"
#include "tracing/trace_store.h"

namespace hop {

void load_headless_caches(location_table& table) {
    struct error_printer final : load_progress {
        void progress_stage(std::string_view) override {}
        void progress_range(int, int) override {}
        void progress_step(int) override {}
        void show_error(std::string_view message) override {
            std::fprintf(stderr, "hopscope: %.*s\n", static_cast<int>(message.size()), message.data());
        }
    } ui;
    load_location_caches(table, location_cache_places(), ui);
}

extra_sources headless_sources(const trace_options& request) {
    // Standard error is for what went wrong with the run: a file the user named that cannot be
    // read is told, the IP data package not installed is not.
    return installed_sources(request.geoip_file, request.home,
                             [](const std::string& line) { std::fprintf(stderr, "hopscope: %s\n", line.c_str()); }, {});
}

namespace {

// While it lives, SIGINT and SIGTERM ask `engine` to stop. A stop request is one atomic
// store, which a signal handler may make; so is keeping the signal's number.
std::atomic<trace_engine*> stopped_engine{nullptr};
std::atomic<int> stopping_signal{0};
static_assert(std::atomic<trace_engine*>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<int>::is_always_lock_free);

void request_stop_on_signal(int number) {
    int none = 0;
    stopping_signal.compare_exchange_strong(none, number);
    if (trace_engine* engine = stopped_engine.load()) engine->request_stop();
}

class stop_on_signals {
public:
    explicit stop_on_signals(trace_engine& engine) {
        stopping_signal.store(0);
        stopped_engine.store(&engine);
        struct sigaction action {};
        action.sa_handler = request_stop_on_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, &old_int_);
        sigaction(SIGTERM, &action, &old_term_);
    }
    ~stop_on_signals() {
        sigaction(SIGINT, &old_int_, nullptr);
        sigaction(SIGTERM, &old_term_, nullptr);
        stopped_engine.store(nullptr);
    }
    stop_on_signals(const stop_on_signals&) = delete;
    stop_on_signals& operator=(const stop_on_signals&) = delete;
    // The first signal that asked for the stop, or 0.
    int signal_number() const { return stopping_signal.load(); }

private:
    struct sigaction old_int_ {};
    struct sigaction old_term_ {};
};

// While it lives, the calling thread, and the threads it starts meanwhile, run on the processor
// the calling thread runs on now. A serial trace hands each look-up to a helper thread and
// sleeps until the answer. On one processor a hand-over is a switch from one thread to the
// other; on two it wakes a sleeping processor, and back, which costs more than a look-up on a
// near network. The helper still runs whenever the caller waits, so a stop still gives up on
// a hung look-up at once. Without the processor's number or leave to pin, nothing changes.
class on_this_processor {
public:
    on_this_processor() {
        if (sched_getaffinity(0, sizeof before_, &before_) != 0) return;
        const int cpu = sched_getcpu();
        if (cpu < 0 || cpu >= CPU_SETSIZE) return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~on_this_processor() {
        if (pinned_) sched_setaffinity(0, sizeof before_, &before_);
    }
    on_this_processor(const on_this_processor&) = delete;
    on_this_processor& operator=(const on_this_processor&) = delete;

private:
    cpu_set_t before_{};
    bool pinned_ = false;
};

// The engine's name service, remembering what the destination resolved to for the last line
// of the JSON output. The engine resolves only the destination; the first answer is kept.
class remembering_names final : public name_service {
public:
    explicit remembering_names(name_service& names) : names_(names) {}
    std::optional<resolved_host> resolve(const std::string& host, family_choice family) override {
        std::optional<resolved_host> address = names_.resolve(host, family);
        std::lock_guard guard(mutex_);
        if (!asked_) {
            asked_ = true;
            first_ = address;
        }
        return address;
    }
    std::optional<std::string> reverse_name(const ip_address& address) override { return names_.reverse_name(address); }
    std::optional<resolved_host> first_answer() {
        std::lock_guard guard(mutex_);
        return first_;
    }

private:
    name_service& names_;
    std::mutex mutex_;
    bool asked_ = false;
    std::optional<resolved_host> first_;
};

} // namespace

row_format row_format_for(trace_format format) {
    switch (format) {
    case trace_format::table: return row_format::table;
    case trace_format::tab: return row_format::tab;
    case trace_format::json: return row_format::json;
    }
    return row_format::table;
}

void row_printer::add_hop_row(const hop_t& hop) { print(hop); }

void row_printer::add_message_row(std::string_view text, std::int32_t colour, row_kind kind) {
    if (kind == row_kind::message) {
        std::lock_guard guard(mutex_);
        last_message_ = std::string(text);
    }
    print(message_row(text, colour, kind));
}

std::string row_printer::last_message() {
    std::lock_guard guard(mutex_);
    return last_message_;
}

void row_printer::print(const hop_row& row) {
    if (format_ == row_format::none) return;
    std::lock_guard guard(mutex_);
    if (row.kind == row_kind::hop || row.kind == row_kind::timeout) ++ttl_;
    switch (format_) {
    case row_format::none: return;
    case row_format::json: write(trace_row_json(row, ttl_) + "\n"); return;
    case row_format::table: {
        const std::string line = trace_table_line(row, ttl_);
        if (line.empty()) return;
        if (!heading_written_) write(trace_table_heading());
        heading_written_ = true;
        write(line);
        return;
    }
    case row_format::tab:
        write(colour_word(row.colour) + "\t" + row_name_text(row) + "\t" + row_address_text(row) + "\t" +
              row_location_text(row) + "\t" + row_time_text(row) + "\n");
        return;
    }
}

void row_printer::write(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

std::string colour_word(std::int32_t colour) {
    if (colour == colour_black) return "black";
    if (colour == colour_red) return "red";
    if (colour == colour_blue) return "blue";
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%06X", static_cast<unsigned>(colour));
    return hex;
}

std::optional<ip_address> source_address_to(const resolved_host& destination) {
    ip_address source;
    if (route_source(destination.address, destination.scope_id, source) != 0) return std::nullopt;
    return source;
}

int trace_and_print(view_state& view, map_picture& picture, const trace_options& request,
                    const std::function<int(trace_store&)>& finished) {
    destination_history history;
    const std::optional<std::string> destination = accept_destination(request.host, history);
    if (!destination) {
        return usage_error("the host to trace holds no name");
    }

    view.options.use_loc_records = request.loc_records ? 1 : 0;
    const engine_options options = trace_engine_options(request);
    row_printer printer(row_format_for(request.format), options.first_ttl);
    const store_sinks sinks{printer, printer, picture, printer};
    // The trace's look-ups run on a helper of this thread (stop_scope.h): started first, it
    // is ready by the destination's look-up. A serial trace keeps the two on one processor;
    // the fast one looks up several names at once and may use more.
    std::optional<on_this_processor> one_processor;
    if (!options.fast) one_processor.emplace();
    start_abandonable_helper();
    location_table table;
    load_headless_caches(table);
    const std::unique_ptr<hop_resolver> resolver = make_hop_resolver(table, headless_sources(request));
    const std::unique_ptr<name_service> system_names = make_system_name_service();
    remembering_names names(*system_names);
    busy_state busy;
    trace_store store(view, busy, *resolver, sinks);
    const std::unique_ptr<trace_engine> made = make_trace_engine(busy, store, sinks, names, options);
    trace_engine& engine = *made;

    // SIGINT and SIGTERM ask the trace to stop, whatever the worker is waiting for.
    const stop_on_signals stop_signals(engine);
    const auto started = std::chrono::system_clock::now();
    // Nothing else to do meanwhile: the trace runs on this thread.
    engine.run_trace(*destination);

    const trace_outcome outcome = engine.last_outcome();
    const auto address = outcome == trace_outcome::unresolved ? std::nullopt : names.first_answer();
    if (request.format == trace_format::json) {
        const trace_summary summary{*destination, address ? std::optional(address->address) : std::nullopt,
                                    address ? source_address_to(*address) : std::nullopt, started, outcome};
        std::printf("%s\n", trace_end_json(summary).c_str());
        std::fflush(stdout);
    }
    switch (outcome) {
    case trace_outcome::completed:
    case trace_outcome::stopped: break;
    case trace_outcome::unresolved:
        std::fprintf(stderr, "hopscope: cannot resolve %s\n", destination->c_str());
        return 1;
    default:
        std::fprintf(stderr, "hopscope: cannot trace %s: %s\n", destination->c_str(), printer.last_message().c_str());
        return 1;
    }
    if (!request.save_file.empty()) {
        const trace_file_status saved = write_trace_file(store, request.save_file);
        if (saved != trace_file_status::ok) {
            const std::string text = trace_file_message(saved, request.save_file);
            std::fprintf(stderr, "hopscope: %s\n", text.c_str());
            return 1;
        }
    }
    if (finished) {
        if (const int status = finished(store); status != 0) return status;
    }
    // Stopped by a signal: the shell's way of saying so, 128 + its number.
    if (outcome == trace_outcome::stopped && stop_signals.signal_number() != 0)
        return 128 + stop_signals.signal_number();
    return 0;
}

int import_into(trace_store& store, const std::string& path) {
    import_result result;
    const import_status status = read_import_file(path, result);
    if (status != import_status::ok) {
        std::fprintf(stderr, "hopscope: %s\n", import_file_message(status, path, path).c_str());
        return 1;
    }
    for (const std::string& message : result.messages)
        std::fprintf(stderr, "hopscope: %s: %s\n", path.c_str(), message.c_str());
    if (!add_imported_traces(store, result)) {
        std::fprintf(stderr, "hopscope: can't import %s while a trace runs\n", path.c_str());
        return 1;
    }
    return result.results > 0 && result.left_out == result.results ? 1 : 0;
}

int run_headless_trace(const trace_options& request) {
    if (request.flows > 1) return trace_flows(request);
    auto view = std::make_unique<view_state>();
    no_picture picture;
    return trace_and_print(*view, picture, request);
}

} // namespace hop
