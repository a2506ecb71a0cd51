// DNS LOC records from the test network's name server, run inside hs-client. The server
// holds LOC records for r2.hop.test, loc.r4.hop.test (behind the CNAME r4.hop.test) and
// dest.hop.test; r1 has none, r3 and r5 have no reverse name. testbed_networks.cache places
// every network of the test network and r2 by address.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "location/cache_readers.h"
#include "location/hop_location.h"
#include "platform/linux/system_name_service.h"

#ifndef HOPSCOPE_TESTBED_SCRIPT
#error "HOPSCOPE_TESTBED_SCRIPT must name tests/testbed/testbed.sh"
#endif
#ifndef HOPSCOPE_NETWORKS_FIXTURE
#error "HOPSCOPE_NETWORKS_FIXTURE must name the networks cache of the test network"
#endif

namespace hop {
namespace {

// LOC queries the name server has answered so far.
long loc_queries() {
    std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(HOPSCOPE_TESTBED_SCRIPT " dns-queries 29", "r"), &::pclose);
    long n = -1;
    if (!p || std::fscanf(p.get(), "%ld", &n) != 1) return -1;
    return n;
}

// The location text for signed degrees, written independently of the code under test.
std::string text(double lat, double lon) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%8.2f\xC2\xB0 %s, %8.2f\xC2\xB0 %s", lat < 0 ? -lat : lat,
                  lat < 0 ? "South" : "North", lon < 0 ? -lon : lon, lon < 0 ? "West" : "East");
    return buf;
}

double dms(int d, int m, double s) { return d + m / 60.0 + s / 3600.0; }

struct hop_case {
    const char* name; // as the trace gives it: the reverse name, else the dotted address
    const char* address;
    std::string with_loc;    // location text with LOC records on
    std::int32_t by_loc;     // by_loc with LOC records on
    std::string without_loc; // location text with them off
};

std::vector<hop_case> route() {
    const std::string paris = text(dms(48, 51, 0), dms(2, 21, 0)), frankfurt = text(dms(50, 7, 0), dms(8, 41, 0)),
                      london = text(dms(51, 30, 0), -dms(0, 7, 0)), rome = text(dms(41, 54, 0), dms(12, 30, 0));
    return {
        {"r1.hop.test", "192.0.2.2", paris, 0, paris},                                     // no LOC record
        {"r2.hop.test", "198.51.100.2", text(dms(52, 22, 23), dms(4, 53, 32)), 1, london}, // LOC over a host entry
        {"198.51.100.6", "198.51.100.6", frankfurt, 0, frankfurt},                         // no name: never asked
        {"r4.hop.test", "198.51.100.10", text(-dms(33, 51, 54), dms(151, 12, 34)), 1, frankfurt}, // through the CNAME
        {"198.51.100.14", "198.51.100.14", frankfurt, 0, frankfurt},
        {"dest.hop.test", "203.0.113.2", text(dms(40, 42, 46), -dms(74, 0, 21)), 1, rome},
    };
}

class LocOnTestbed : public ::testing::Test {
protected:
    void SetUp() override {
        silent_load_progress ui;
        load_networks_cache(table_, HOPSCOPE_NETWORKS_FIXTURE, ui);
        ASSERT_EQ(table_.size(), 4u);
        names_ = make_system_name_service();
        lookup_ = std::make_unique<dns_loc_lookup>(names_.get());
    }
    // Resolves each hop of the route with LOC records on or off and checks its location text
    // and source against the case's.
    void resolve_route(bool use_loc_records) {
        for (const hop_case& c : route()) {
            SCOPED_TRACE(c.address);
            std::string name = c.name;
            const std::optional<hop_position> found =
                resolve_hop(parse_ip_address(c.address).value(), name, use_loc_records, table_, lookup_.get());
            EXPECT_EQ(found ? found->text : "", use_loc_records ? c.with_loc : c.without_loc);
            EXPECT_EQ(found && found->source == location_source::dns_loc ? 1 : 0, use_loc_records ? c.by_loc : 0);
            if (use_loc_records) {
                EXPECT_TRUE(found.has_value());
            }
        }
    }
    location_table table_;
    std::unique_ptr<name_service> names_;
    std::unique_ptr<dns_loc_lookup> lookup_;
};

TEST_F(LocOnTestbed, WithLocRecordsOnTheRecordsWin) {
    const long before = loc_queries();
    ASSERT_GE(before, 0) << "cannot read the name server's query counter";
    resolve_route(true);
    // r1, r2, r4 and dest were asked; the names that begin with a digit were not.
    EXPECT_GE(loc_queries() - before, 4);
}

TEST_F(LocOnTestbed, AHopWithoutANameIsNamedByReverseLookupFirst) {
    std::string name;
    const std::optional<hop_position> found =
        resolve_hop(ip_address::from_octets(198, 51, 100, 2), name, true, table_, lookup_.get());
    EXPECT_EQ(name, "r2.hop.test");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->source, location_source::dns_loc);
    EXPECT_EQ(found->text, text(dms(52, 22, 23), dms(4, 53, 32)));
}

TEST_F(LocOnTestbed, WithLocRecordsOffNoQueryIsSent) {
    const long before = loc_queries();
    ASSERT_GE(before, 0) << "cannot read the name server's query counter";
    resolve_route(false);
    EXPECT_EQ(loc_queries(), before);
}

} // namespace
} // namespace hop
