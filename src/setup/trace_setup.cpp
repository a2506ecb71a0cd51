/*
 * Assembles the parts of a trace: the locating of hops, the probing, and the engine over a store.
 * Building the engine opens no socket here, since it is handed a callable that opens a prober for
 * an address family when called. Probing several flows goes through the helper alone, wrapped to
 * fit the flow_prober interface.
 */
#include "setup/trace_setup.h"

#include "location/hop_location.h"
#include "location/loc_answers.h"
#include "location/loc_record.h"
#include "platform/icmp_prober.h"
#include "platform/linux/system_name_service.h"
#include "probe/prober_choice.h"

namespace hop {

std::unique_ptr<hop_resolver> make_hop_resolver(const location_table& table, std::optional<extra_sources> extra) {
    auto resolver = std::make_unique<location_resolver>(
        table, std::make_unique<loc_answers>(std::make_unique<dns_loc_lookup>(make_system_name_service())));
    // Done while the pointer still has its concrete type; the caller gets it as a plain
    // hop_resolver.
    if (extra) resolver->set_extra_sources(std::move(*extra));
    return resolver;
}

namespace {

// Adapts helper_prober to flow_prober by forwarding, and owns the helper for as long as the prober
// lives.
class helper_flows final : public flow_prober {
public:
    explicit helper_flows(std::unique_ptr<helper_prober> helper) : helper_(std::move(helper)) {}
    probe_reply send_flow(const ip_address& destination, int ttl, int tos, int timeout_ms, int flow) override {
        return helper_->send_flow(destination, ttl, tos, timeout_ms, flow);
    }
    std::string send_error_text(int error) const override { return helper_->send_error_text(error); }

private:
    std::unique_ptr<helper_prober> helper_;
};

} // namespace

std::unique_ptr<flow_prober> open_flow_prober(const probe_method_choice& choice, std::string& error) {
    auto helper = open_flows_helper(choice, error);
    // The reason is already in `error`, filled by open_flows_helper.
    if (!helper) return nullptr;
    return std::make_unique<helper_flows>(std::move(helper));
}

prober_opener system_prober_opener(probe_method_choice choice) {
    // The choice is captured by value, so the opener stays valid after this call returns.
    return [choice](ip_family family, std::string& error) { return open_prober(family, choice, error); };
}

std::unique_ptr<trace_engine> make_trace_engine(busy_state& busy, trace_store& store, store_sinks sinks,
                                                name_service& names, engine_options options) {
    return std::make_unique<trace_engine>(busy, store, sinks, names, system_prober_opener(options.probing), options);
}

} // namespace hop
