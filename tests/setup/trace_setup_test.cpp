// A trace put together as both programs put it: the system's ICMP echo service, the system's
// names, and the hop resolver over a location table, traced to the loopback.

#include "setup/trace_setup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include "../tracing/recording_sinks.h"
#include "location/location_table.h"
#include "platform/linux/system_name_service.h"

namespace hop {
namespace {

using testing::ElementsAre;
using testing::MatchesRegex;

TEST(TraceSetup, ALoopbackTraceIsProbedNamedAndPlacedFromTheTable) {
    location_table table;
    ASSERT_EQ(table.add_entry("127.0.0", "loopback", 52.37, north_word, 4.9, east_word), 1);
    view_state view;
    view.options.use_loc_records = 0; // no DNS server to ask here
    const std::unique_ptr<hop_resolver> resolver = make_hop_resolver(table);
    busy_state busy;
    test::recording_sinks sinks;
    trace_store store(view, busy, *resolver, sinks.sinks());
    sinks.store = &store;
    const std::unique_ptr<name_service> names = make_system_name_service();
    const std::unique_ptr<trace_engine> engine =
        make_trace_engine(busy, store, sinks.sinks(), *names, engine_options{2000});

    ASSERT_TRUE(engine->start_trace("127.0.0.1"));
    engine->wait();
    if (engine->last_outcome() == trace_outcome::no_icmp)
        GTEST_SKIP() << "no ICMP socket opens for this user: " << (sinks.rows.empty() ? "" : sinks.rows.back());

    EXPECT_EQ(engine->last_outcome(), trace_outcome::completed);
    // The one hop is the loopback, named by the system (its name or its address), placed from the
    // table's 127.0.0 entry, with its round trip; then "Done".
    EXPECT_THAT(sinks.rows,
                ElementsAre("clear",
                            MatchesRegex("row [^|]+\\|127\\.0\\.0\\.1\\|   52\\.37\xC2\xB0 North,     4\\.90\xC2\xB0 "
                                         "East\\| *[0-9]+ms\\|0"),
                            "msg Done|16711680"));
    EXPECT_EQ(store.trace_count(), 1);
}

TEST(TraceSetup, TheSystemProberOpensOrSaysWhy) {
    std::string error;
    const std::unique_ptr<icmp_prober> prober = system_prober_opener()(error);
    if (prober) {
        EXPECT_TRUE(prober->send_echo(ip_address::from_network_order(htonl(INADDR_LOOPBACK)), 64, 8, 2000).answered());
    } else {
        EXPECT_THAT(error, testing::StartsWith("Can't open ICMP socket: "));
    }
}

} // namespace
} // namespace hop
