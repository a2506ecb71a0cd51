#include "app/headless_trace.h"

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

#include "app/trace_json.h"
#include "location/cache_places.h"
#include "platform/linux/system_name_service.h"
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

namespace {

// While it lives, SIGINT and SIGTERM ask `engine` to stop. A stop request is one atomic
// store, which a signal handler may make.
std::atomic<trace_engine*> stopped_engine{nullptr};
static_assert(std::atomic<trace_engine*>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

void request_stop_on_signal(int) {
    if (trace_engine* engine = stopped_engine.load()) engine->request_stop();
}

class stop_on_signals {
public:
    explicit stop_on_signals(trace_engine& engine) {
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

// The engine's name service, remembering what the destination resolved to for the last line
// of the JSON output. The engine resolves only the destination; the first answer is kept.
class remembering_names final : public name_service {
public:
    explicit remembering_names(name_service& names) : names_(names) {}
    std::optional<std::uint32_t> resolve(const std::string& host) override {
        std::optional<std::uint32_t> address = names_.resolve(host);
        std::lock_guard guard(mutex_);
        if (!asked_) {
            asked_ = true;
            first_ = address;
        }
        return address;
    }
    std::optional<std::string> reverse_name(std::uint32_t address) override { return names_.reverse_name(address); }
    std::optional<std::uint32_t> first_answer() {
        std::lock_guard guard(mutex_);
        return first_;
    }

private:
    name_service& names_;
    std::mutex mutex_;
    bool asked_ = false;
    std::optional<std::uint32_t> first_;
};

} // namespace

void row_printer::add_hop_row(const hop_t& hop) { print(hop); }

void row_printer::add_message_row(std::string_view text, std::int32_t colour, row_kind kind) {
    print(message_row(text, colour, kind));
}

void row_printer::print(const hop_row& row) {
    if (format_ == row_format::none) return;
    std::lock_guard guard(mutex_);
    if (row.kind == row_kind::hop || row.kind == row_kind::timeout) ++ttl_;
    if (format_ == row_format::json) {
        write(trace_row_json(row, ttl_) + "\n");
        return;
    }
    write(colour_word(row.colour) + "\t" + row_name_text(row) + "\t" + row_address_text(row) + "\t" +
          row_location_text(row) + "\t" + row_time_text(row) + "\n");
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

int trace_and_print(view_state& view, map_picture& picture, const trace_options& request) {
    destination_history history;
    const std::optional<std::string> destination = accept_destination(request.host, history);
    if (!destination) {
        return usage_error("the host to trace holds no name");
    }

    view.options.use_loc_records = request.loc_records ? 1 : 0;
    row_printer printer(request.json ? row_format::json : row_format::table);
    const store_sinks sinks{printer, printer, picture, printer};
    location_table table;
    load_headless_caches(table);
    const std::unique_ptr<hop_resolver> resolver = make_hop_resolver(table);
    const std::unique_ptr<name_service> system_names = make_system_name_service();
    remembering_names names(*system_names);
    busy_state busy;
    trace_store store(view, busy, *resolver, sinks);
    const std::unique_ptr<trace_engine> made =
        make_trace_engine(busy, store, sinks, names, engine_options{request.probe_timeout_ms, request.fast});
    trace_engine& engine = *made;

    // SIGINT and SIGTERM ask the trace to stop, whatever the worker is waiting for.
    const stop_on_signals stop_signals(engine);
    engine.start_trace(*destination);
    engine.wait();

    const trace_outcome outcome = engine.last_outcome();
    if (request.json) {
        const auto address = outcome == trace_outcome::unresolved ? std::nullopt : names.first_answer();
        std::printf("%s\n", trace_end_json(*destination, address, outcome).c_str());
        std::fflush(stdout);
    }
    switch (outcome) {
    case trace_outcome::completed:
    case trace_outcome::stopped: break;
    default: return 1;
    }
    if (!request.save_file.empty()) {
        const trace_file_status saved = write_trace_file(store, request.save_file);
        if (saved != trace_file_status::ok) {
            const std::string text = trace_file_message(saved, request.save_file);
            std::fprintf(stderr, "hopscope: %s\n", text.c_str());
            return 1;
        }
    }
    return 0;
}

int run_headless_trace(const trace_options& request) {
    auto view = std::make_unique<view_state>();
    no_picture picture;
    return trace_and_print(*view, picture, request);
}

} // namespace hop
