#pragma once
// How both programs put a trace together: the hop resolver over a location table (DNS LOC
// records through the system's resolver first, when the option asks for them), the ICMP
// echo service of the system, and the engine over a store. The headless trace and the
// desktop program differ only in the windows they hand in.

#include <memory>

#include "location/hop_location.h"
#include "location/location_table.h"
#include "map/view_state.h"
#include "platform/name_service.h"
#include "tracing/flow_paths.h"
#include "tracing/hop_resolver.h"
#include "tracing/trace_engine.h"
#include "tracing/trace_store.h"

namespace hop {

// Locates hops from `table` (which must outlive the resolver), DNS LOC records first when
// view.options.use_loc_records is set; the LOC look-ups find the host names through the
// system's resolver, and each name's answer is kept for the rest of the run (loc_answers).
// With `extra`, the hops those leave unplaced are asked of its sources after them, and the
// route's round trips are checked (location_resolver::set_extra_sources).
std::unique_ptr<hop_resolver> make_hop_resolver(const location_table& table,
                                                std::optional<extra_sources> extra = std::nullopt);

// Opens the system's probes of `choice` for a trace of either family: for ICMP (ICMPv6 for
// IPv6) a ping socket, a raw socket or the probe helper, whichever this process may use; for
// UDP and TCP the program's own raw sockets (root) or the probe helper, which send to IPv4
// addresses only.
prober_opener system_prober_opener(probe_method_choice choice = {});

// The prober of a trace of several flows of `choice` (UDP or TCP): the probe helper, which
// serves every flow; null with `error` saying why.
std::unique_ptr<flow_prober> open_flow_prober(const probe_method_choice& choice, std::string& error);

// The engine of a trace over `store`, probing through the system's probes of options.probing.
std::unique_ptr<trace_engine> make_trace_engine(busy_state& busy, trace_store& store, store_sinks sinks,
                                                name_service& names, engine_options options);

} // namespace hop
