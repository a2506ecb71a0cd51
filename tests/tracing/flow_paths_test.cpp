// A trace of several flows over a stand-in network: a diamond whose branch each flow takes
// by its number, as a load balancer would by its ports.

#include "tracing/flow_paths.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>

namespace hop {
namespace {

ip_address ip(const char* text) { return ip_address::from_network_order(inet_addr(text)); }

probe_reply answer(const char* from, reply_kind kind = reply_kind::time_exceeded, std::int64_t rtt_us = 100) {
    probe_reply r;
    r.kind = kind;
    r.address = ip(from);
    r.rtt_us = rtt_us;
    return r;
}

// TTL 1 the first router; TTL 2 branch A (even flows) or B (odd flows); TTL 3 the
// destination, except flow 3, whose path is one hop longer, and flow 5, which TTL 2 never
// answers.
class diamond final : public flow_prober {
public:
    probe_reply send_flow(const ip_address& destination, int ttl, int, int, int flow) override {
        {
            std::lock_guard lock(mutex_);
            ++probes_[{flow, ttl}];
        }
        EXPECT_EQ(destination, ip("203.0.113.2"));
        if (error_at_ttl != 0 && ttl == error_at_ttl) {
            probe_reply r;
            r.kind = reply_kind::send_error;
            r.error = ENETUNREACH;
            return r;
        }
        if (ttl == 1) return answer("10.0.0.1");
        if (ttl == 2) {
            if (flow == 5) return {};
            return answer(flow % 2 == 0 ? "10.0.1.1" : "10.0.2.1", reply_kind::time_exceeded, 200 - flow);
        }
        if (ttl == 3 && flow == 3) return answer("10.0.3.1");
        return answer("203.0.113.2", reply_kind::unreachable);
    }
    std::string send_error_text(int) const override { return {}; }

    int error_at_ttl = 0;
    std::mutex mutex_;
    std::map<std::pair<int, int>, int> probes_; // by flow and TTL
};

TEST(FlowPaths, FindsBothBranchesAndStopsEachFlowAtTheDestination) {
    diamond net;
    const flow_trace trace = probe_flow_paths(net, ip("203.0.113.2"), 6, 1, 30, 1000);
    EXPECT_FALSE(trace.send_error);
    EXPECT_EQ(trace.reached, 6);
    ASSERT_EQ(trace.hops.size(), 4u);

    EXPECT_EQ(trace.hops[0].ttl, 1);
    ASSERT_EQ(trace.hops[0].addresses.size(), 1u);
    EXPECT_EQ(trace.hops[0].addresses[0].flows, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_FALSE(trace.hops[0].split());

    const flow_hop& branches = trace.hops[1];
    EXPECT_TRUE(branches.split());
    ASSERT_EQ(branches.addresses.size(), 2u);
    EXPECT_EQ(branches.addresses[0].address, ip("10.0.1.1"));
    EXPECT_EQ(branches.addresses[0].flows, (std::vector<int>{0, 2, 4}));
    EXPECT_EQ(branches.addresses[0].best_rtt_us, 196); // the least of 200, 198 and 196
    EXPECT_EQ(branches.addresses[1].address, ip("10.0.2.1"));
    EXPECT_EQ(branches.addresses[1].flows, (std::vector<int>{1, 3}));
    EXPECT_EQ(branches.addresses[1].best_rtt_us, 197);
    EXPECT_EQ(branches.silent, (std::vector<int>{5}));

    // TTL 3: the destination for all but flow 3; TTL 4 probes flow 3 alone.
    EXPECT_TRUE(trace.hops[2].split());
    EXPECT_EQ(trace.hops[2].addresses[0].flows, (std::vector<int>{0, 1, 2, 4, 5}));
    EXPECT_EQ(trace.hops[2].addresses[1].flows, (std::vector<int>{3}));
    EXPECT_EQ(trace.hops[3].ttl, 4);
    ASSERT_EQ(trace.hops[3].addresses.size(), 1u);
    EXPECT_EQ(trace.hops[3].addresses[0].flows, (std::vector<int>{3}));
    // One probe a flow and TTL, none past a flow's destination.
    int probes = 0;
    for (const auto& [key, n] : net.probes_) {
        EXPECT_EQ(n, 1) << key.first << "/" << key.second;
        probes += n;
    }
    EXPECT_EQ(probes, 6 * 3 + 1);
}

TEST(FlowPaths, BoundsAndSendErrors) {
    diamond net;
    // From TTL 2 to 2: the branches only, nobody reached.
    flow_trace trace = probe_flow_paths(net, ip("203.0.113.2"), 2, 2, 2, 1000);
    ASSERT_EQ(trace.hops.size(), 1u);
    EXPECT_EQ(trace.hops[0].ttl, 2);
    EXPECT_EQ(trace.reached, 0);
    // More flows than the most are the most.
    trace = probe_flow_paths(net, ip("203.0.113.2"), 40, 1, 1, 1000);
    EXPECT_EQ(trace.hops[0].addresses[0].flows.size(), static_cast<std::size_t>(max_flows));
    // A send error ends the trace with what came before.
    diamond failing;
    failing.error_at_ttl = 2;
    trace = probe_flow_paths(failing, ip("203.0.113.2"), 3, 1, 30, 1000);
    ASSERT_TRUE(trace.send_error);
    EXPECT_EQ(trace.send_error->error, ENETUNREACH);
    EXPECT_EQ(trace.hops.size(), 1u);
}

} // namespace
} // namespace hop
