#include "tracing/trace_engine.h"

#include <algorithm>
#include <cstring>

#include "platform/stop_scope.h"
#include "tracing/hop_name.h"

namespace hop {

std::string icmp_failure_text(const std::string& error) {
    const std::string reason = error.empty() ? std::string("Can't open ICMP socket") : error;
    // The reason says what the probe helper needs when there is one; the other way needs no
    // privilege of the program's own, and serves ICMP probes only.
    if (reason.rfind("Can't open ICMP socket", 0) != 0) return reason;
    return reason + " - or allow ping sockets for your group (sysctl net.ipv4.ping_group_range)";
}

std::string send_failed_text(const icmp_prober& prober, int error) {
    return std::string(send_failed_prefix) + prober.send_error_text(error);
}

trace_engine::trace_engine(busy_state& busy, trace_store& store, store_sinks sinks, name_service& names,
                           prober_opener open_prober, engine_options options)
    : busy_(busy), store_(store), sinks_(sinks), names_(names), open_prober_(std::move(open_prober)),
      options_(options) {
    options_.max_ttl = std::clamp(options_.max_ttl, 1, max_ttl_limit);
    options_.first_ttl = std::clamp(options_.first_ttl, 1, options_.max_ttl);
}

trace_engine::~trace_engine() {
    request_stop();
    wait();
}

bool trace_engine::start_trace(std::string destination) {
    if (!prepare_trace(std::move(destination))) return false;
    worker_ = std::thread([this] { trace_worker(destination_); });
    return true;
}

bool trace_engine::run_trace(std::string destination) {
    if (!prepare_trace(std::move(destination))) return false;
    trace_worker(destination_);
    return true;
}

bool trace_engine::prepare_trace(std::string destination) {
    if (busy_.tracing != 0 || destination.empty()) return false;
    // The previous worker has left the tracing state, which is the last thing it does.
    wait();

    destination_ = std::move(destination);
    // A stop asked for from here on, during name resolution too, ends this trace.
    stop_requested_.reset();
    store_.begin_writing();
    store_.begin_trace_build();
    sinks_.lines.clear_selection();
    sinks_.shell.set_status_text(tracing_status_text);
    sinks_.rows.clear_rows();
    enter_tracing_state();
    sinks_.map.redraw_map();
    return true;
}

void trace_engine::request_stop() { stop_requested_.request(); }

void trace_engine::wait() {
    if (worker_.joinable()) worker_.join();
}

void trace_engine::enter_tracing_state() {
    sinks_.shell.trace_running(true);
    busy_.tracing = 1;
}

void trace_engine::leave_tracing_state() {
    sinks_.shell.trace_running(false);
    busy_.tracing = 0;
}

void trace_engine::end_without_trace(std::string_view row_text, trace_outcome outcome) {
    if (!row_text.empty()) sinks_.rows.add_message_row(row_text, colour_red, row_kind::message);
    sinks_.shell.set_status_text(ready_status_text);
    store_.end_writing();
    outcome_.store(outcome);
    leave_tracing_state();
}

hop_t answer_hop(const probe_reply& reply, const std::optional<std::string>& reverse_name) {
    hop_t hop;
    hop.kind = row_kind::hop;
    if (reverse_name && is_clean_host_name(*reverse_name)) hop.name = *reverse_name;
    hop.address = reply.address;
    hop.rtt_us = reply.rtt_us;
    hop.colour = colour_black;
    if (!reply.extensions.empty()) hop.extensions = std::make_shared<const reply_extensions>(reply.extensions);
    return hop;
}

bool trace_engine::add_reply_row(const icmp_prober& prober, const probe_reply& reply,
                                 const ip_address& destination_address, const std::string& destination,
                                 bool& first_answer, const std::function<void()>& add_hop, trace_outcome& outcome) {
    if (reply.kind == reply_kind::send_error) {
        // Every further probe would fail the same way; a row of timeouts and "Done" would
        // report it as a trace that ran.
        store_.add_message(send_failed_text(prober, reply.error), colour_red, row_kind::message);
        outcome = trace_outcome::send_failed;
        return false;
    }
    bool go_on = true;
    if (!reply.answered()) {
        // A wait cut short by a stop is no timeout.
        if (stop_requested_.requested()) {
            outcome = trace_outcome::stopped;
            return false;
        }
        store_.add_message(timed_out_text, colour_red, row_kind::timeout);
    } else {
        if (first_answer) {
            first_answer = false;
            store_.append_trace_name(destination);
            store_.select_trace_name(destination);
        }
        add_hop();
        go_on = reply.address != destination_address;
    }
    if (stop_requested_.requested()) {
        outcome = trace_outcome::stopped;
        return false;
    }
    return go_on;
}

void trace_engine::trace_worker(const std::string& destination) {
    // Every wait of this thread gives up when a stop is asked for.
    const stop_scope stoppable(stop_requested_);

    // The name services need no start-up step here, so there is no failure to report for it.
    const std::optional<resolved_host> resolved = names_.resolve(destination, options_.family);
    if (stop_requested_.requested()) {
        // Stopped before anything was traced: nothing to report, nothing stored.
        end_without_trace({}, trace_outcome::stopped);
        return;
    }
    // 0.0.0.0/8 and :: name no host to trace.
    if (!resolved || resolved->address.is_unspecified() ||
        (resolved->address.is_v4() && resolved->address.octets()[0] == 0)) {
        end_without_trace(resolve_failed_text, trace_outcome::unresolved);
        return;
    }
    const resolved_host destination_address = *resolved;

    // Without an ICMP socket every probe would fail and the trace would end in "Done" as if
    // it had worked; say what failed instead, before anything counts as a change.
    std::string open_error;
    std::unique_ptr<icmp_prober> prober =
        open_prober_ ? open_prober_(destination_address.address.family(), open_error) : nullptr;
    if (!prober) {
        end_without_trace(icmp_failure_text(open_error), trace_outcome::no_icmp);
        return;
    }

    sinks_.shell.mark_modified();

    trace_outcome outcome = trace_outcome::completed;
    if (options_.fast) {
        outcome = trace_fast(*prober, destination_address, destination);
    } else {
        bool first_answer = true;
        for (int ttl = options_.first_ttl; ttl <= options_.max_ttl; ++ttl) {
            const probe_reply reply = prober->send_echo(destination_address.address, ttl & 0xFF, probe_tos,
                                                        options_.probe_timeout_ms, destination_address.scope_id);
            // After a stop the reverse look-up gives up at once and the hop keeps its dotted
            // address.
            const auto add_hop = [&] {
                const auto name = options_.reverse_names ? names_.reverse_name(reply.address) : std::nullopt;
                store_.add_hop(answer_hop(reply, name), true);
            };
            if (!add_reply_row(*prober, reply, destination_address.address, destination, first_answer, add_hop,
                               outcome))
                break;
        }
    }
    if (outcome == trace_outcome::completed) store_.add_message(done_text, colour_blue, row_kind::done);

    prober.reset();
    sinks_.shell.set_status_text(ready_status_text);
    store_.finish_trace();
    store_.end_writing();
    outcome_.store(outcome);
    leave_tracing_state();
}

} // namespace hop
