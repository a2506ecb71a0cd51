#include "setup/trace_setup.h"

#include "location/hop_location.h"
#include "location/loc_answers.h"
#include "location/loc_record.h"
#include "platform/icmp_prober.h"
#include "platform/linux/system_name_service.h"
#include "probe/prober_choice.h"

namespace hop {

std::unique_ptr<hop_resolver> make_hop_resolver(const location_table& table) {
    return std::make_unique<location_resolver>(
        table, std::make_unique<loc_answers>(std::make_unique<dns_loc_lookup>(make_system_name_service())));
}

prober_opener system_prober_opener() {
    return [](ip_family family, std::string& error) { return open_icmp_prober(family, error); };
}

std::unique_ptr<trace_engine> make_trace_engine(busy_state& busy, trace_store& store, store_sinks sinks,
                                                name_service& names, engine_options options) {
    return std::make_unique<trace_engine>(busy, store, sinks, names, system_prober_opener(), options);
}

} // namespace hop
