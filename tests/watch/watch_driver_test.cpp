#include "watch/watch_driver.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/stop_scope.h"
#include "tracing/fast_trace.h"

namespace hop::test {
namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

ip_address ip(const char* text) { return ip_address::from_network_order(inet_addr(text)); }
const ip_address destination = ip("192.0.2.1");

// What the network does with one probe: the reply, and how long it takes to come. A
// timeout takes the probe's whole timeout.
struct step {
    probe_reply reply;
    std::chrono::milliseconds wait{0};
};
// The script of the network: the answer to round `round` (1, 2, ...) at `ttl`.
using script = std::function<step(int round, int ttl)>;

step router(int ttl, std::int64_t rtt_us) {
    return {{reply_kind::time_exceeded, ip(("10.0.0." + std::to_string(ttl)).c_str()), 0, 0, rtt_us}};
}
step arrived(std::int64_t rtt_us) { return {{reply_kind::echo_reply, destination, 0, 0, rtt_us}}; }
step lost() { return {}; }

// A route whose destination is `dest_ttl` hops away (0: it never answers, nor does any
// router past TTL 2); each hop answers in ttl milliseconds.
step route(int dest_ttl, int ttl) {
    if (dest_ttl == 0) return ttl <= 2 ? router(ttl, ttl * 1000) : lost();
    return ttl < dest_ttl ? router(ttl, ttl * 1000) : arrived(dest_ttl * 1000);
}

// A test network behind any number of probers. The round a probe belongs to is the number
// of rounds the driver has reported plus one (at most one round is in flight), so the test's
// on_round must call round_done.
class fake_network {
public:
    struct record {
        int round, ttl, timeout_ms;
        ip_address destination;
        steady::time_point start, end;
    };

    explicit fake_network(script answers, int at_once = fast_window, int opens_allowed = 1000)
        : answers_(std::move(answers)), at_once_(at_once), opens_left_(opens_allowed) {}

    prober_opener opener();
    void round_done() { ++finished_; }

    std::vector<record> records() const {
        std::lock_guard lock(mutex_);
        return records_;
    }
    int opened() const { return opened_.load(); }
    int max_in_flight() const { return max_in_flight_.load(); }
    bool shared_while_busy() const { return shared_while_busy_.load(); }
    // The highest TTL probed in each round.
    std::vector<int> probed_per_round() const {
        std::map<int, int> highest;
        for (const record& r : records()) highest[r.round] = std::max(highest[r.round], r.ttl);
        std::vector<int> out;
        for (const auto& [round, ttl] : highest) out.push_back(ttl);
        return out;
    }

    probe_reply probe(const ip_address& to, int ttl, int timeout_ms) {
        const int round = finished_.load() + 1;
        const step s = answers_(round, ttl);
        const steady::time_point start = steady::now();
        const int now_in_flight = ++in_flight_;
        int seen = max_in_flight_.load();
        while (now_in_flight > seen && !max_in_flight_.compare_exchange_weak(seen, now_in_flight)) {}
        const std::chrono::milliseconds wait =
            s.reply.kind == reply_kind::timeout ? std::chrono::milliseconds(timeout_ms) : s.wait;
        const bool stopped = !wait_unless_stopped(wait);
        --in_flight_;
        {
            std::lock_guard lock(mutex_);
            records_.push_back({round, ttl, timeout_ms, to, start, steady::now()});
        }
        return stopped ? probe_reply{} : s.reply;
    }

    int at_once() const { return at_once_; }
    void note_shared_while_busy() { shared_while_busy_ = true; }

private:
    // As the real prober waits: the stop of the probing thread ends the wait at once.
    static bool wait_unless_stopped(std::chrono::milliseconds wait) {
        const steady::time_point until = steady::now() + wait;
        for (;;) {
            if (stop_requested_here()) return false;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - steady::now());
            if (left <= 0ms) return true;
            if (stop_wake_fd_here() >= 0) {
                pollfd wake{stop_wake_fd_here(), POLLIN, 0};
                (void)poll(&wake, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 5)));
            } else {
                std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(left, 5ms));
            }
        }
    }

    script answers_;
    int at_once_;
    mutable std::mutex mutex_;
    int opens_left_;
    std::vector<record> records_;
    std::atomic<int> finished_{0};
    std::atomic<int> opened_{0};
    std::atomic<int> in_flight_{0};
    std::atomic<int> max_in_flight_{0};
    std::atomic<bool> shared_while_busy_{false};
};

class fake_prober final : public icmp_prober {
public:
    explicit fake_prober(fake_network& network) : network_(network) {}
    probe_reply send_echo(const ip_address& to, int ttl, int, int timeout_ms, std::uint32_t) override {
        // A prober must never be asked for more probes at once than it takes.
        if (++busy_ > network_.at_once()) network_.note_shared_while_busy();
        const probe_reply reply = network_.probe(to, ttl, timeout_ms);
        --busy_;
        return reply;
    }
    int probes_at_once() const override { return network_.at_once(); }

private:
    fake_network& network_;
    std::atomic<int> busy_{0};
};

prober_opener fake_network::opener() {
    return [this](std::string& error) -> std::unique_ptr<icmp_prober> {
        std::lock_guard lock(mutex_);
        if (opens_left_ == 0) {
            error = "Can't open ICMP socket: Operation not permitted";
            return nullptr;
        }
        --opens_left_;
        ++opened_;
        return std::make_unique<fake_prober>(*this);
    };
}

watch_options quick(int rounds, int max_ttl = 8) {
    watch_options options;
    options.rounds = rounds;
    options.interval = min_watch_interval;
    options.probe_timeout_ms = 20;
    options.max_ttl = max_ttl;
    return options;
}

// Runs a watch to its end and keeps the rounds it reported.
struct watch_run {
    watch_outcome outcome;
    std::vector<watch_round> rounds;
};
watch_run run_watch(watch_driver& driver, fake_network& network, const stop_signal& stop) {
    watch_run result;
    result.outcome = driver.run(stop, [&](const watch_round& round) {
        result.rounds.push_back(round);
        network.round_done();
    });
    return result;
}

// Each round probed no TTL above its limit (`limits`), and at least the hops it reported.
// Probes past the destination's answer are given up, often before they go out, so the highest
// TTL that reached the network lies between the two.
void expect_probed_up_to(const fake_network& network, const std::vector<int>& limits, const std::vector<int>& hops) {
    const std::vector<int> probed = network.probed_per_round();
    ASSERT_EQ(probed.size(), limits.size());
    for (std::size_t i = 0; i < probed.size(); ++i) {
        EXPECT_LE(probed[i], limits[i]) << "round " << i + 1;
        EXPECT_GE(probed[i], hops[i]) << "round " << i + 1;
    }
}

TEST(WatchDriver, RoutesThatChangeAreLearnedAgain) {
    struct route_case {
        const char* name;
        std::function<int(int round)> dest_ttl; // where the destination is in each round
        int rounds;
        std::vector<int> probed;      // the highest TTL each round may probe
        std::vector<int> hops;        // the hops each round reported
        int route_length;             // at the end
        std::vector<int> sent_by_ttl; // at the end
    };
    const std::vector<route_case> cases = {
        {"steady", [](int) { return 4; }, 3, {8, 4, 4}, {4, 4, 4}, 4, {3, 3, 3, 3}},
        {"moves closer", [](int round) { return round <= 2 ? 4 : 2; }, 4, {8, 4, 4, 2}, {4, 4, 2, 2}, 2, {4, 4}},
        // Round 3 finds a router where the destination was, so round 4 looks as far as at first.
        {"moves farther",
         [](int round) { return round <= 2 ? 3 : 5; },
         5,
         {8, 3, 3, 8, 5},
         {3, 3, 3, 5, 5},
         5,
         {5, 5, 5, 2, 2}},
        {"never answers", [](int) { return 0; }, 2, {8, 8}, {8, 8}, 0, {2, 2, 2, 2, 2, 2, 2, 2}},
    };
    for (const route_case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_network network([&](int round, int ttl) { return route(c.dest_ttl(round), ttl); });
        watch_driver driver(network.opener(), nullptr, destination, quick(c.rounds));
        stop_signal stop;
        const watch_run run = run_watch(driver, network, stop);
        EXPECT_EQ(run.outcome, watch_outcome::completed);
        EXPECT_EQ(driver.rounds(), c.rounds);
        std::vector<int> hops;
        for (std::size_t i = 0; i < run.rounds.size(); ++i) {
            EXPECT_EQ(run.rounds[i].number, static_cast<int>(i) + 1);
            hops.push_back(static_cast<int>(run.rounds[i].hops.size()));
        }
        EXPECT_THAT(hops, ElementsAreArray(c.hops));
        expect_probed_up_to(network, c.probed, c.hops);
        EXPECT_EQ(driver.route_length(), c.route_length);
        std::vector<int> sent;
        for (const hop_stats& hop : driver.hops()) sent.push_back(hop.sent());
        EXPECT_THAT(sent, ElementsAreArray(c.sent_by_ttl));
        for (const fake_network::record& r : network.records()) {
            EXPECT_EQ(r.destination, destination);
            EXPECT_EQ(r.timeout_ms, 20);
        }
    }
}

TEST(WatchDriver, AnUnreachableEndsTheRoute) {
    fake_network network([](int, int ttl) {
        if (ttl < 3) return router(ttl, 1000);
        return step{{reply_kind::unreachable, ip("10.0.0.3"), 1, 0, 3000}};
    });
    watch_driver driver(network.opener(), nullptr, destination, quick(2));
    stop_signal stop;
    const watch_run run = run_watch(driver, network, stop);
    EXPECT_EQ(run.outcome, watch_outcome::completed);
    EXPECT_EQ(driver.route_length(), 3);
    expect_probed_up_to(network, {8, 3}, {3, 3});
    ASSERT_EQ(driver.hops().size(), 3U);
    EXPECT_EQ(driver.hops()[2].received(), 2);
}

TEST(WatchDriver, KeepsEachHopsStatisticsAcrossRounds) {
    // TTL 2 loses every third round; TTL 3 is answered by two routers in turn; each round
    // trip grows by 100 us a round.
    constexpr int rounds = 6;
    auto rtt = [](int round, int ttl) { return std::int64_t{ttl} * 1000 + round * 100; };
    fake_network network([&](int round, int ttl) {
        if (ttl == 2 && round % 3 == 0) return lost();
        if (ttl == 3)
            return step{{reply_kind::time_exceeded, ip(round % 2 == 1 ? "10.0.0.3" : "10.0.1.3"), 0, 0, rtt(round, 3)}};
        return ttl < 4 ? router(ttl, rtt(round, ttl)) : arrived(rtt(round, 4));
    });
    watch_driver driver(network.opener(), nullptr, destination, quick(rounds));
    stop_signal stop;
    const watch_run run = run_watch(driver, network, stop);
    ASSERT_EQ(run.outcome, watch_outcome::completed);
    ASSERT_EQ(driver.hops().size(), 4U);

    // The reference: the answers each TTL should have had, summed up here.
    for (int ttl = 1; ttl <= 4; ++ttl) {
        SCOPED_TRACE(ttl);
        std::vector<double> answered;
        for (int round = 1; round <= rounds; ++round)
            if (!(ttl == 2 && round % 3 == 0)) answered.push_back(static_cast<double>(rtt(round, ttl)) / 1000.0);
        double mean = 0;
        for (double ms : answered) mean += ms;
        mean /= static_cast<double>(answered.size());
        double squares = 0;
        for (double ms : answered) squares += (ms - mean) * (ms - mean);
        const hop_stats& hop = driver.hops()[static_cast<std::size_t>(ttl - 1)];
        EXPECT_EQ(hop.sent(), rounds);
        EXPECT_EQ(hop.received(), static_cast<int>(answered.size()));
        EXPECT_NEAR(*hop.loss_pct(), 100.0 * (rounds - static_cast<double>(answered.size())) / rounds, 1e-9);
        EXPECT_NEAR(*hop.avg_ms(), mean, 1e-9);
        EXPECT_NEAR(*hop.stdev_ms(), std::sqrt(squares / static_cast<double>(answered.size())), 1e-9);
        EXPECT_DOUBLE_EQ(*hop.best_ms(), answered.front());
        EXPECT_DOUBLE_EQ(*hop.worst_ms(), answered.back());
        EXPECT_DOUBLE_EQ(*hop.last_ms(), answered.back());
    }
    const std::vector<hop_address>& third = driver.hops()[2].addresses();
    ASSERT_EQ(third.size(), 2U);
    EXPECT_EQ(third[0].address, ip("10.0.0.3"));
    EXPECT_EQ(third[0].count, 3);
    EXPECT_EQ(third[1].address, ip("10.0.1.3"));
    EXPECT_EQ(third[1].count, 3);
    // The round that lost TTL 2 says so.
    ASSERT_EQ(run.rounds.size(), 6U);
    EXPECT_EQ(run.rounds[2].hops[1].ttl, 2);
    EXPECT_EQ(run.rounds[2].hops[1].reply.kind, reply_kind::timeout);
    EXPECT_EQ(run.rounds[3].hops[1].reply.kind, reply_kind::time_exceeded);
}

TEST(WatchDriver, ASilentHopDoesNotHoldTheRoundForTheTimeout) {
    // TTL 2 never answers and neither do TTLs past the destination (4); the probe timeout is
    // long. The silent TTL waits cut_wait of the round trip above it, as in the fast trace,
    // and counts as lost; the probes past the destination are given up once it answers.
    fake_network network([](int, int ttl) {
        if (ttl == 2 || ttl > 4) return lost();
        return ttl < 4 ? router(ttl, 1000) : arrived(1000);
    });
    watch_options options = quick(3);
    options.probe_timeout_ms = 5000;
    watch_driver driver(network.opener(), nullptr, destination, options);
    stop_signal stop;
    ASSERT_EQ(run_watch(driver, network, stop).outcome, watch_outcome::completed);
    ASSERT_EQ(driver.hops().size(), 4U);
    EXPECT_EQ(driver.hops()[1].sent(), 3);
    EXPECT_EQ(driver.hops()[1].received(), 0);
    EXPECT_EQ(driver.route_length(), 4);
    for (const fake_network::record& r : network.records()) {
        if (r.ttl != 2 && r.ttl <= 4) continue;
        SCOPED_TRACE("round " + std::to_string(r.round) + ", TTL " + std::to_string(r.ttl));
        const steady::duration waited = r.end - r.start;
        EXPECT_LT(waited, 1000ms);
        if (r.ttl == 2) {
            EXPECT_GE(waited, cut_wait(1ms, 1ms) - 1ms);
        }
    }
}

TEST(WatchDriver, ProbesARoundAtOnceWithTheProbersItCanOpen) {
    struct prober_case {
        const char* name;
        int at_once;       // probes each prober takes at once
        int opens_allowed; // probers the system lets us open
        int opened;        // probers the watch opened
        int in_flight;     // the most probes in flight at once
    };
    // The first round probes 8 TTLs.
    const std::vector<prober_case> cases = {
        {"one prober takes them all", 16, 1000, 1, 8},
        {"a prober for each probe", 1, 1000, 8, 8},
        {"two probers of two", 2, 2, 2, 4},
        {"one prober, one at a time", 1, 1, 1, 1},
    };
    for (const prober_case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_network network(
            [](int, int ttl) {
                step s = route(4, ttl);
                s.wait = 60ms;
                return s;
            },
            c.at_once, c.opens_allowed);
        watch_driver driver(network.opener(), nullptr, destination, quick(2));
        stop_signal stop;
        EXPECT_EQ(run_watch(driver, network, stop).outcome, watch_outcome::completed);
        EXPECT_EQ(network.opened(), c.opened);
        EXPECT_EQ(network.max_in_flight(), c.in_flight);
        EXPECT_FALSE(network.shared_while_busy());
        EXPECT_EQ(driver.route_length(), 4);
    }
}

// When each TTL's probe of each round started, and the last one ended.
struct round_times {
    steady::time_point first_start = steady::time_point::max();
    steady::time_point last_end = steady::time_point::min();
};
std::vector<round_times> times_by_round(const std::vector<fake_network::record>& records) {
    std::map<int, round_times> rounds;
    for (const fake_network::record& r : records) {
        round_times& t = rounds[r.round];
        t.first_start = std::min(t.first_start, r.start);
        t.last_end = std::max(t.last_end, r.end);
    }
    std::vector<round_times> out;
    for (const auto& [round, t] : rounds) out.push_back(t);
    return out;
}

TEST(WatchDriver, RoundsStartAnIntervalApartAndNeverOverlap) {
    struct timing_case {
        const char* name;
        std::chrono::milliseconds interval;
        std::chrono::milliseconds probe_takes;
        std::chrono::milliseconds expected_gap; // between the starts of two rounds
    };
    const std::vector<timing_case> cases = {
        {"quick rounds wait for the interval", 80ms, 0ms, 80ms},
        {"a round longer than the interval is followed at once", 50ms, 120ms, 120ms},
    };
    for (const timing_case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_network network([&](int, int ttl) {
            step s = route(3, ttl);
            s.wait = c.probe_takes;
            return s;
        });
        watch_options options = quick(5);
        options.interval = c.interval;
        watch_driver driver(network.opener(), nullptr, destination, options);
        stop_signal stop;
        ASSERT_EQ(run_watch(driver, network, stop).outcome, watch_outcome::completed);
        const std::vector<round_times> rounds = times_by_round(network.records());
        ASSERT_EQ(rounds.size(), 5U);
        for (std::size_t i = 1; i < rounds.size(); ++i) {
            EXPECT_GE(rounds[i].first_start, rounds[i - 1].last_end) << "round " << i + 1 << " overlaps";
            // No round starts ahead of the schedule kept from the first one. (A gap between
            // two rounds may be shorter than the interval when a busy machine made the
            // earlier one late: the schedule, not the gap, is kept.) A probe reaches the
            // network a thread start after its round began, which may differ by a little.
            EXPECT_GE(rounds[i].first_start - rounds.front().first_start,
                      static_cast<std::int64_t>(i) * c.expected_gap - 5ms)
                << "round " << i + 1;
        }
        // Over the whole watch the rounds kept to the schedule: the mean gap is the
        // expected one, give or take what a busy machine adds to a wake-up.
        const auto mean_gap = (rounds.back().first_start - rounds.front().first_start) / 4;
        EXPECT_GE(mean_gap, c.expected_gap - 2ms);
        EXPECT_LE(mean_gap, c.expected_gap + 30ms);
    }
}

TEST(WatchDriver, AStopEndsTheWatchSoonAndDropsTheRoundItCut) {
    struct stop_case {
        const char* name;
        std::chrono::milliseconds interval;
        int probe_timeout_ms;
        int rounds_before_stop; // finished before the stop comes
    };
    // Silent hops beyond TTL 2 wait out a long timeout; or rounds are quick and the watch is
    // waiting for the next one.
    const std::vector<stop_case> cases = {
        {"in a round", 1000ms, 10'000, 0},
        {"between rounds", 10'000ms, 20, 1},
    };
    for (const stop_case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_network network([](int, int ttl) { return route(0, ttl); });
        watch_options options = quick(0);
        options.interval = c.interval;
        options.probe_timeout_ms = c.probe_timeout_ms;
        watch_driver driver(network.opener(), nullptr, destination, options);
        stop_signal stop;
        steady::time_point asked;
        std::thread stopper([&] {
            std::this_thread::sleep_for(300ms);
            asked = steady::now();
            stop.request();
        });
        const watch_run run = run_watch(driver, network, stop);
        const steady::time_point ended = steady::now();
        stopper.join();
        EXPECT_EQ(run.outcome, watch_outcome::stopped);
        EXPECT_LT(ended - asked, 200ms);
        EXPECT_EQ(driver.rounds(), c.rounds_before_stop);
        EXPECT_EQ(run.rounds.size(), static_cast<std::size_t>(c.rounds_before_stop));
        // Nothing of the cut round is counted.
        for (const hop_stats& hop : driver.hops()) EXPECT_EQ(hop.sent(), c.rounds_before_stop);
    }
}

TEST(WatchDriver, FailuresEndTheWatchWithTheirReason) {
    {
        SCOPED_TRACE("a probe the system refuses");
        fake_network network([](int, int ttl) {
            if (ttl == 2) return step{{reply_kind::send_error, {}, 0, ENETUNREACH, 0}};
            return route(4, ttl);
        });
        watch_driver driver(network.opener(), nullptr, destination, quick(3));
        stop_signal stop;
        const watch_run run = run_watch(driver, network, stop);
        EXPECT_EQ(run.outcome, watch_outcome::send_failed);
        EXPECT_EQ(driver.error(), "Can't send probe: Network is unreachable");
        EXPECT_EQ(driver.rounds(), 0);
        EXPECT_TRUE(driver.hops().empty());
    }
    {
        SCOPED_TRACE("no prober opens");
        fake_network network([](int, int ttl) { return route(4, ttl); }, fast_window, 0);
        watch_driver driver(network.opener(), nullptr, destination, quick(3));
        stop_signal stop;
        const watch_run run = run_watch(driver, network, stop);
        EXPECT_EQ(run.outcome, watch_outcome::no_icmp);
        EXPECT_THAT(driver.error(), HasSubstr("Can't open ICMP socket: Operation not permitted"));
        EXPECT_TRUE(network.records().empty());
        EXPECT_TRUE(run.rounds.empty());
    }
}

// Reverse names from a table, counting the look-ups.
class table_names final : public name_service {
public:
    std::map<ip_address, std::string> names;
    std::map<ip_address, int> asked;
    std::optional<resolved_host> resolve(const std::string&, family_choice) override { return std::nullopt; }
    std::optional<std::string> reverse_name(const ip_address& address) override {
        ++asked[address];
        auto found = names.find(address);
        if (found == names.end()) return std::nullopt;
        return found->second;
    }
};

TEST(WatchDriver, NamesEachNewAddressOnce) {
    // TTL 2 changes its router in round 3; the name of a router is looked up once, and a name
    // that is no clean host name is not taken.
    fake_network network([](int round, int ttl) {
        if (ttl == 2 && round >= 3) return step{{reply_kind::time_exceeded, ip("10.0.1.2"), 0, 0, 2000}};
        return route(3, ttl);
    });
    table_names names;
    names.names = {{ip("10.0.0.1"), "r1.example"}, {ip("10.0.1.2"), "r2b.example"}, {destination, "bad name\n"}};
    watch_driver driver(network.opener(), &names, destination, quick(4));
    stop_signal stop;
    ASSERT_EQ(run_watch(driver, network, stop).outcome, watch_outcome::completed);
    const std::map<ip_address, int> once = {
        {ip("10.0.0.1"), 1}, {ip("10.0.0.2"), 1}, {ip("10.0.1.2"), 1}, {destination, 1}};
    EXPECT_EQ(names.asked, once);
    ASSERT_EQ(driver.hops().size(), 3U);
    EXPECT_EQ(driver.hops()[0].addresses()[0].name, std::optional<std::string>("r1.example"));
    ASSERT_EQ(driver.hops()[1].addresses().size(), 2U);
    EXPECT_EQ(driver.hops()[1].addresses()[0].name, std::nullopt);
    EXPECT_EQ(driver.hops()[1].addresses()[1].name, std::optional<std::string>("r2b.example"));
    EXPECT_EQ(driver.hops()[2].addresses()[0].name, std::nullopt);
}

TEST(WatchDriver, OptionsOutsideTheirBoundsAreRefused) {
    struct options_case {
        const char* name;
        std::function<void(watch_options&)> change;
        const char* error; // empty: accepted
    };
    const std::vector<options_case> cases = {
        {"defaults", [](watch_options&) {}, ""},
        {"shortest interval", [](watch_options& o) { o.interval = 50ms; }, ""},
        {"interval too short", [](watch_options& o) { o.interval = 49ms; }, "The interval must be at least 0.05 s"},
        {"negative count", [](watch_options& o) { o.rounds = -1; }, "The count of rounds must not be negative"},
        {"no timeout", [](watch_options& o) { o.probe_timeout_ms = 0; }, "The probe timeout must be at least 1 ms"},
        {"TTL 0", [](watch_options& o) { o.max_ttl = 0; }, "The highest TTL must be from 1 to 255"},
        {"TTL 256", [](watch_options& o) { o.max_ttl = 256; }, "The highest TTL must be from 1 to 255"},
    };
    for (const options_case& c : cases) {
        SCOPED_TRACE(c.name);
        watch_options options;
        c.change(options);
        EXPECT_EQ(watch_options_error(options), c.error);
    }
}

} // namespace
} // namespace hop::test
