/*
 * Probes a route along several flows and prints which addresses answered which flows at each TTL.
 * trace_flows resolves the host, opens a prober, runs the probes, and then passes the finished
 * flow_trace to format_flow_trace, which chooses between a padded table and one JSON object a
 * line. Names are looked up through the name_of callback while the text is being built, so after
 * the probing has ended.
 */
#include "app/headless_flows.h"

#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>

#include "platform/linux/system_name_service.h"
#include "platform/name_service.h"
#include "setup/trace_setup.h"
#include "tracing/destination.h"
#include "tracing/hop_name.h"

namespace hop {

namespace {

std::string flow_list(const std::vector<int>& flows) {
    std::string text;
    for (const int f : flows) {
        if (!text.empty()) text += ' ';
        text += std::to_string(f);
    }
    return text;
}

// Pads by bytes and never cuts: a text of the full width or more comes back unchanged.
std::string pad(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

std::string table_of(const flow_trace& trace, const trace_options& request,
                     const std::function<std::string(const ip_address&)>& name_of) {
    // The columns are 5, 17 and 32 characters wide, which the pads below must match.
    std::string out = "hop  address          name                            flows\n";
    char number[16];
    for (const flow_hop& hop : trace.hops) {
        std::snprintf(number, sizeof number, "%3d  ", hop.ttl);
        // True until the TTL has printed a line. Only that line carries the number; later ones get
        // 5 spaces instead, the width of "%3d  ".
        bool first = true;
        for (const flow_address& a : hop.addresses) {
            const std::string name = name_of(a.address);
            out += first ? std::string(number) : std::string(5, ' ');
            out += pad(to_text(a.address), 17) + pad(name.empty() ? "-" : name, 32) + flow_list(a.flows);
            if (first && hop.split()) out += "  (paths split)";
            out += '\n';
            first = false;
        }
        // Flows without an answer share one "*" line, which carries the TTL number itself when no
        // address answered. Its 49 characters are the address and name columns together (17 + 32).
        if (!hop.silent.empty()) {
            out += first ? std::string(number) : std::string(5, ' ');
            out += pad("*", 49) + flow_list(hop.silent) + '\n';
        }
    }
    out += std::to_string(trace.reached) + " of " + std::to_string(request.flows) + " flows reached the destination\n";
    return out;
}

std::string json_of(const flow_trace& trace, const trace_options& request, const std::string& destination,
                    const ip_address& address, const std::function<std::string(const ip_address&)>& name_of) {
    std::string out;
    for (const flow_hop& hop : trace.hops) {
        // ordered_json keeps the keys in the order they are added, so the lines read alike.
        nlohmann::ordered_json line{{"kind", "flows"}, {"ttl", hop.ttl}, {"split", hop.split()}};
        nlohmann::ordered_json addresses = nlohmann::ordered_json::array();
        for (const flow_address& a : hop.addresses) {
            const std::string name = name_of(a.address);
            addresses.push_back({{"address", to_text(a.address)},
                                 {"name", name.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(name)},
                                 {"flows", a.flows},
                                 {"rtt_ms", static_cast<double>(a.best_rtt_us) / 1000.0}});
        }
        line["addresses"] = addresses;
        line["silent"] = hop.silent;
        out += line.dump() + '\n';
    }
    // The closing object tells a reader that the trace has ended and how; after a send error the
    // hops found so far still come before it.
    const nlohmann::ordered_json end{{"kind", "end"},
                                     {"method", std::string(probe_method_name(request.probing.method))},
                                     {"flows", request.flows},
                                     {"reached", trace.reached},
                                     {"destination", {{"name", destination}, {"address", to_text(address)}}},
                                     {"outcome", trace.send_error ? "send-failed" : "completed"}};
    return out + end.dump() + '\n';
}

} // namespace

std::string format_flow_trace(const flow_trace& trace, const trace_options& request, const std::string& destination,
                              const ip_address& address, const std::function<std::string(const ip_address&)>& name_of) {
    if (request.format == trace_format::json) return json_of(trace, request, destination, address, name_of);
    return table_of(trace, request, name_of);
}

int trace_flows(const trace_options& request) {
    const std::string destination = first_word(request.host);
    const std::unique_ptr<name_service> names = make_system_name_service();
    // An IPv6 address (typed as such) is probed too: the prober then tells that its UDP and
    // TCP probes go to IPv4 only.
    const std::optional<resolved_host> resolved = names->resolve(destination, request.family);
    // An unspecified address, or an IPv4 address starting with 0, counts as not resolved. The
    // empty case is tested first because the other tests read through the optional.
    if (!resolved || resolved->address.is_unspecified() ||
        (resolved->address.is_v4() && resolved->address.octets()[0] == 0)) {
        std::fprintf(stderr, "hopscope: cannot resolve %s\n", destination.c_str());
        return 1;
    }
    std::string error;
    // Without a prober, error holds the reason that is printed.
    const std::unique_ptr<flow_prober> prober = open_flow_prober(request.probing, error);
    if (!prober) {
        std::fprintf(stderr, "hopscope: cannot trace %s: %s\n", destination.c_str(), error.c_str());
        return 1;
    }
    const ip_address& address = resolved->address;
    const flow_trace trace =
        probe_flow_paths(*prober, address, request.flows, request.first_ttl, request.max_ttl, request.probe_timeout_ms);
    // Called once for each address line, so an address seen at two TTLs is asked for twice. An
    // empty result prints as "-" in the table and null in JSON.
    const auto name_of = [&](const ip_address& hop) -> std::string {
        if (!request.reverse_names) return {};
        const auto name = names->reverse_name(hop);
        // A reverse name that fails the host name check is dropped as if there were none, so it is
        // not printed.
        return name && is_clean_host_name(*name) ? *name : std::string();
    };
    const std::string text = format_flow_trace(trace, request, destination, address, name_of);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    // Checked after the printing, so that the hops gathered before the error are still shown
    // although the exit status is 1.
    if (trace.send_error) {
        std::fprintf(stderr, "hopscope: cannot trace %s: Can't send probe: %s\n", destination.c_str(),
                     prober->send_error_text(trace.send_error->error).c_str());
        return 1;
    }
    return 0;
}

} // namespace hop
