#include "tracing/trace_engine.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/stop_scope.h"
#include "recording_sinks.h"
#include "tracing/fast_trace.h"

namespace hop::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// An address of either family from its text.
ip_address ip(const char* text) {
    if (const auto v6 = parse_ip6_address(text)) return *v6;
    return ip_address::from_network_order(inet_addr(text));
}

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

// Answers probes from a table of TTL -> answer; a TTL not in the table gets no answer. One
// TTL can be made to wait until the test releases it or a stop is requested on the
// probing thread, as the real prober's wait does.
class scripted_prober final : public icmp_prober {
public:
    struct answer {
        std::string address;
        int ms; // the round trip is ms * 1000 + 999 microseconds
        reply_kind kind = reply_kind::time_exceeded;
        std::uint8_t code = 0;
        int error = 0;           // for a send error
        int delay_ms = 0;        // how long the answer takes to come
        std::uint32_t label = 0; // an MPLS label the answer's extensions carry; 0 for none
    };
    struct sent {
        ip_address destination;
        int ttl, tos, timeout_ms;
        std::uint32_t scope_id = 0;
    };

    std::map<int, answer> answers;
    std::vector<sent> probes; // read after the worker has ended
    int hold_ttl = 0;
    // Whether a TTL without an answer waits out its timeout, as the real prober does, rather
    // than answering none at once.
    bool silent_waits = false;

    probe_reply send_echo(const ip_address& destination, int ttl, int tos, int timeout_ms,
                          std::uint32_t scope_id = 0) override {
        {
            std::lock_guard lock(mutex_);
            probes.push_back({destination, ttl, tos, timeout_ms, scope_id});
        }
        if (ttl == hold_ttl) {
            std::unique_lock lock(mutex_);
            held_ = true;
            changed_.notify_all();
            while (!released_) {
                if (stop_requested_here()) return {};
                changed_.wait_for(lock, 5ms);
            }
        }
        auto it = answers.find(ttl);
        if (it == answers.end()) {
            if (silent_waits) wait_or_stop(std::chrono::milliseconds(timeout_ms));
            return {};
        }
        if (!wait_or_stop(std::chrono::milliseconds(it->second.delay_ms))) return {};
        probe_reply reply;
        reply.kind = it->second.kind;
        if (reply.kind == reply_kind::send_error) {
            reply.error = it->second.error;
            return reply;
        }
        reply.address = ip(it->second.address.c_str());
        reply.icmp_code = it->second.code;
        reply.rtt_us = std::int64_t{it->second.ms} * 1000 + 999;
        if (it->second.label != 0) {
            reply.extensions.label_count = 1;
            reply.extensions.labels[0] = {it->second.label, 0, true, 1};
        }
        return reply;
    }
    // A send error of the prober's own, whose text is not the system's.
    static constexpr int own_error = 0x10000;
    std::string send_error_text(int error) const override {
        return error == own_error ? "the prober's own reason" : icmp_prober::send_error_text(error);
    }
    void wait_until_held() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return held_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    // Waits `span` unless a stop is requested on this thread first; says whether it waited.
    static bool wait_or_stop(std::chrono::milliseconds span) {
        const auto end = steady::now() + span;
        while (steady::now() < end) {
            if (stop_requested_here()) return false;
            std::this_thread::sleep_for(std::min<steady::duration>(1ms, end - steady::now()));
        }
        return !stop_requested_here();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
};

// What the worker owns: forwards to the test's script, which outlives it.
class forwarding_prober final : public icmp_prober {
public:
    explicit forwarding_prober(scripted_prober& script) : script_(script) {}
    probe_reply send_echo(const ip_address& destination, int ttl, int tos, int timeout_ms,
                          std::uint32_t scope_id = 0) override {
        return script_.send_echo(destination, ttl, tos, timeout_ms, scope_id);
    }
    std::string send_error_text(int error) const override { return script_.send_error_text(error); }

private:
    scripted_prober& script_;
};

// A look-up that hangs as one does with the DNS server gone: it would return only long
// after the test has ended, unless given up on.
template <typename T>
std::optional<T> hanging_lookup(std::atomic<bool>& entered) {
    entered = true;
    return run_abandonable([] {
               std::this_thread::sleep_for(30s);
               return std::optional<T>();
           })
        .value_or(std::nullopt);
}

class scripted_names final : public name_service {
public:
    std::map<std::string, std::string> hosts;   // name -> dotted address
    std::map<std::string, std::string> hosts6;  // name -> IPv6 address (with "%N" for a scope id)
    std::map<std::string, std::string> reverse; // address text -> reverse name
    std::vector<family_choice> families;        // the family of each resolve, in order
    std::function<void()> while_resolving;
    bool resolve_hangs = false;
    bool reverse_hangs = false;
    std::atomic<bool> hanging{false}; // a hanging look-up has begun

    std::optional<resolved_host> resolve(const std::string& host, family_choice family) override {
        families.push_back(family);
        if (while_resolving) while_resolving();
        if (resolve_hangs) return hanging_lookup<resolved_host>(hanging);
        // Automatic takes IPv6 first, as the system's default order does.
        if (family != family_choice::ipv4)
            if (auto it = hosts6.find(host); it != hosts6.end()) {
                const std::string& text = it->second;
                const std::size_t percent = text.find('%');
                const std::uint32_t scope =
                    percent == std::string::npos ? 0 : static_cast<std::uint32_t>(std::stoul(text.substr(percent + 1)));
                return resolved_host{ip(text.substr(0, percent).c_str()), scope};
            }
        if (family == family_choice::ipv6) return std::nullopt;
        auto it = hosts.find(host);
        if (it == hosts.end()) return std::nullopt;
        return resolved_host{ip(it->second.c_str()), 0};
    }
    std::optional<std::string> reverse_name(const ip_address& address) override {
        if (reverse_hangs) return hanging_lookup<std::string>(hanging);
        const std::string text = to_text(address);
        {
            std::lock_guard lock(asked_mutex_);
            asked_.push_back(text);
        }
        auto it = reverse.find(text);
        if (it == reverse.end()) return std::nullopt;
        return it->second;
    }
    // The addresses whose reverse names were asked for, in the order asked.
    std::vector<std::string> asked() {
        std::lock_guard lock(asked_mutex_);
        return asked_;
    }

private:
    std::mutex asked_mutex_;
    std::vector<std::string> asked_;
};

class EngineTest : public ::testing::Test {
protected:
    EngineTest() {
        sinks.store = &store;
        names.hosts["dest.test"] = "203.0.113.2";
        names.hosts["zero.test"] = "0.1.2.3";
    }

    prober_opener opener() {
        return [this](ip_family, std::string& error) -> std::unique_ptr<icmp_prober> {
            ++opened;
            if (!icmp_opens) {
                error = "Can't open ICMP socket: Operation not permitted";
                return nullptr;
            }
            return std::make_unique<forwarding_prober>(script);
        };
    }

    // Runs one trace to its end; returns the probes sent.
    std::vector<scripted_prober::sent> trace(const std::string& destination) {
        script.probes.clear();
        EXPECT_TRUE(engine.start_trace(destination));
        engine.wait();
        return script.probes;
    }

    std::vector<std::string> menus() { return sinks.only(sinks.shell, "menu"); }
    std::vector<std::string> statuses() { return sinks.only(sinks.shell, "status"); }

    view_state view;
    busy_state busy;

    recording_sinks sinks;
    table_resolver resolver;
    scripted_names names;
    scripted_prober script;
    bool icmp_opens = true;
    int opened = 0;
    trace_store store{view, busy, resolver, sinks.sinks()};
    trace_engine engine{busy, store, sinks.sinks(), names, opener(), engine_options{250}};
};

// The engine says when a trace starts and ends; which menu items that greys is the menu
// state's (tests/commands/menu_state_test.cpp).
const std::vector<std::string> entering = {"menu tracing"};
const std::vector<std::string> leaving = {"menu idle"};

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(EngineDefaults, ProbeTimeoutIsFiveSeconds) { EXPECT_EQ(engine_options{}.probe_timeout_ms, 5000); }

// Ping sockets are the unprivileged way for ICMP probes only: a UDP or TCP prober's failure
// is told without that advice.
TEST(EngineText, PingSocketAdviceOnlyWhereAnIcmpSocketFailed) {
    const std::string advice = " - or allow ping sockets for your group (sysctl net.ipv4.ping_group_range)";
    const std::pair<std::string, std::string> cases[] = {
        {"", "Can't open ICMP socket" + advice},
        {"Can't open ICMP socket: Operation not permitted (x)",
         "Can't open ICMP socket: Operation not permitted (x)" + advice},
        {"Can't open TCP probe socket: Operation not permitted (y)",
         "Can't open TCP probe socket: Operation not permitted (y)"},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(icmp_failure_text(error), text) << error;
}

TEST_F(EngineTest, DestinationAnsweringAtTtlNEndsTheTraceWithDone) {
    script.answers = {{1, {"192.0.2.2", 1}}, {2, {"198.51.100.2", 23}}, {3, {"203.0.113.2", 1234}}};
    names.reverse["192.0.2.2"] = "r1.hop.test";
    names.reverse["203.0.113.2"] = "dest.hop.test";
    const auto probes = trace("dest.test");

    ASSERT_EQ(probes.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(probes[i].ttl, i + 1);
        EXPECT_EQ(probes[i].tos, 8);
        EXPECT_EQ(probes[i].timeout_ms, 250);
        EXPECT_EQ(probes[i].destination, ip("203.0.113.2"));
    }
    EXPECT_THAT(sinks.rows, ElementsAre("clear", "row r1.hop.test|192.0.2.2|Unresolved|   1ms|0",
                                        "row 198.51.100.2|198.51.100.2|Unresolved|  23ms|0",
                                        "row dest.hop.test|203.0.113.2|Unresolved|1234ms|0", "msg Done|16711680"));
    EXPECT_THAT(sinks.lines, ElementsAre("unselect", "append dest.test", "select 0"));
    EXPECT_THAT(statuses(), ElementsAre("status Tracing", "status Ready"));
    EXPECT_THAT(menus(), ElementsAreArray(joined(entering, leaving)));
    EXPECT_THAT(sinks.only(sinks.shell, "modified"), ElementsAre("modified"));
    EXPECT_EQ(sinks.map.front(), "redraw");
    EXPECT_EQ(busy.tracing, 0);
    EXPECT_EQ(store.trace_count(), 1);
    EXPECT_EQ(engine.last_outcome(), trace_outcome::completed);
    ASSERT_EQ(entries_of(store).size(), 1u);
    EXPECT_EQ(entries_of(store)[0].name, "dest.test");
    // No hop had a position: the rows stay, the route is dropped.
    EXPECT_EQ(store.current_trace()->places, nullptr);
}

TEST_F(EngineTest, SilentDestinationEndsAfterTtl29) {
    script.answers = {{2, {"192.0.2.2", 5}}, {4, {"198.51.100.2", 5}}};
    const auto probes = trace("dest.test");
    ASSERT_EQ(probes.size(), 29u);
    EXPECT_EQ(probes.back().ttl, 29);
    const auto rows = sinks.snapshot(sinks.rows);
    EXPECT_EQ(sinks.only(rows, "msg Timed out. Retrying... |255").size(), 27u);
    EXPECT_EQ(rows.back(), "msg Done|16711680");
    // Rows before the first hop are shown but not kept; the rest are.
    int kept = 0;
    for (const hop_t* row = entries_of(store).at(0).chain; row; row = row->next.get()) ++kept;
    EXPECT_EQ(kept, 2 + 26 + 1); // hops 2 and 4, timeouts 3 and 5 to 29, Done
    EXPECT_EQ(engine.last_outcome(), trace_outcome::completed);
}

TEST_F(EngineTest, TraceWithoutAnyAnswerStoresNothing) {
    const auto probes = trace("dest.test");
    EXPECT_EQ(probes.size(), 29u);
    EXPECT_TRUE(entries_of(store).empty());
    EXPECT_EQ(store.trace_count(), 0);
    EXPECT_THAT(sinks.lines, ElementsAre("unselect"));
}

TEST_F(EngineTest, UncleanReverseNamesGiveWayToTheDottedAddress) {
    const std::vector<std::pair<const char*, std::string>> names_by_router = {
        {"192.0.2.2", "two words"},
        {"192.0.2.6", "tab\tname"},
        {"198.51.100.2", std::string(256, 'a')},
        {"198.51.100.6", std::string(255, 'b')},
    };
    int ttl = 1;
    for (const auto& [address, name] : names_by_router) {
        script.answers[ttl++] = {address, 1};
        names.reverse[address] = name;
    }
    script.answers[ttl] = {"203.0.113.2", 1};
    trace("dest.test");
    std::vector<std::string> hop_names;
    for (const hop_t* row = entries_of(store).at(0).chain; row; row = row->next.get())
        hop_names.push_back(row_name_text(*row));
    EXPECT_THAT(hop_names,
                ElementsAre("192.0.2.2", "192.0.2.6", "198.51.100.2", std::string(255, 'b'), "203.0.113.2", done_text));
}

// How long after `requested` the worker of the trace had ended.
std::chrono::milliseconds ended_after(trace_engine& engine, steady::time_point requested) {
    engine.wait();
    return std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - requested);
}

// A stop ends the trace soon after it is asked for, whatever the worker waits for: the
// probe, the destination's name, or a hop's reverse name. No "Done" follows, the hops found
// so far form the trace, and the menus are back to idle.
TEST_F(EngineTest, StopDuringAProbeEndsTheTraceAtOnceWithoutDone) {
    script.answers = {{1, {"192.0.2.2", 1}}, {2, {"198.51.100.2", 1}}, {5, {"203.0.113.2", 1}}};
    script.hold_ttl = 3; // never released: only the stop ends its wait
    ASSERT_TRUE(engine.start_trace("dest.test"));
    script.wait_until_held();
    EXPECT_FALSE(engine.start_trace("dest.test")); // one trace at a time
    const auto requested = steady::now();
    engine.request_stop();
    EXPECT_LT(ended_after(engine, requested), 200ms);

    EXPECT_EQ(script.probes.size(), 3u);
    EXPECT_EQ(engine.last_outcome(), trace_outcome::stopped);
    // The probe cut short is no timeout, and there is no "Done".
    EXPECT_THAT(sinks.only(sinks.rows, "msg"), IsEmpty());
    EXPECT_EQ(sinks.only(sinks.rows, "row").size(), 2u);
    const auto entries = entries_of(store);
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_NE(entries[0].chain, nullptr);
    EXPECT_EQ(row_name_text(*entries[0].chain->next), "198.51.100.2");
    EXPECT_EQ(entries[0].chain->next->next, nullptr);
    EXPECT_EQ(busy.tracing, 0);
    EXPECT_THAT(statuses(), ElementsAre("status Tracing", "status Ready"));
    EXPECT_THAT(menus(), ElementsAreArray(joined(entering, leaving)));
}

// run_trace is start_trace on the calling thread: the same rows, the prober opened and the
// probes sent there, refused where start_trace is, and a stop from another thread ends it.
TEST_F(EngineTest, RunTraceTracesOnTheCallingThreadAsTheWorkerDoes) {
    script.answers = {{1, {"192.0.2.2", 1}}, {2, {"198.51.100.2", 23}}, {3, {"203.0.113.2", 1234}}};
    names.reverse["192.0.2.2"] = "r1.hop.test";
    trace("dest.test");
    const std::vector<std::string> by_worker = sinks.snapshot(sinks.rows);
    ASSERT_FALSE(by_worker.empty());

    std::thread::id opened_on;
    const prober_opener open = opener();
    trace_engine here{busy,
                      store,
                      sinks.sinks(),
                      names,
                      [&](std::string& error) {
                          opened_on = std::this_thread::get_id();
                          return open(error);
                      },
                      engine_options{250}};
    EXPECT_FALSE(here.run_trace(""));
    EXPECT_EQ(opened_on, std::thread::id());
    ASSERT_TRUE(here.run_trace("dest.test"));
    EXPECT_EQ(opened_on, std::this_thread::get_id());
    EXPECT_EQ(here.last_outcome(), trace_outcome::completed);
    EXPECT_EQ(busy.tracing, 0);
    const std::vector<std::string> rows = sinks.snapshot(sinks.rows);
    ASSERT_EQ(rows.size(), 2 * by_worker.size());
    EXPECT_EQ(std::vector<std::string>(rows.begin() + by_worker.size(), rows.end()), by_worker);
    EXPECT_EQ(store.trace_count(), 2);

    // While a trace runs (here: the busy state says so) it is refused and nothing is sent.
    script.probes.clear();
    busy.tracing = 1;
    EXPECT_FALSE(here.run_trace("dest.test"));
    EXPECT_THAT(script.probes, IsEmpty());
    busy.tracing = 0;

    // A stop asked for from another thread cuts the held probe short.
    script.hold_ttl = 2;
    std::thread stopper([&] {
        script.wait_until_held();
        here.request_stop();
    });
    const auto started = steady::now();
    ASSERT_TRUE(here.run_trace("dest.test"));
    stopper.join();
    EXPECT_LT(steady::now() - started, 2s);
    EXPECT_EQ(here.last_outcome(), trace_outcome::stopped);
    EXPECT_EQ(script.probes.size(), 2u);
    EXPECT_EQ(sinks.snapshot(sinks.rows).back(), "row r1.hop.test|192.0.2.2|Unresolved|   1ms|0");
    EXPECT_EQ(busy.tracing, 0);
}

// Starts a trace, asks it to stop once a look-up hangs, and says how long after the request
// the worker had ended.
std::chrono::milliseconds stop_while_hanging(trace_engine& engine, scripted_names& names) {
    EXPECT_TRUE(engine.start_trace("dest.test"));
    while (!names.hanging) std::this_thread::sleep_for(1ms);
    const auto requested = steady::now();
    engine.request_stop();
    return ended_after(engine, requested);
}

TEST_F(EngineTest, StopWhileTheDestinationIsResolvedEndsTheTrace) {
    names.resolve_hangs = true;
    EXPECT_LT(stop_while_hanging(engine, names), 200ms);
    EXPECT_EQ(engine.last_outcome(), trace_outcome::stopped);
    EXPECT_THAT(script.probes, IsEmpty());
    EXPECT_EQ(opened, 0);
    // Nothing was traced: no row but the clearing, nothing stored or marked as changed.
    EXPECT_THAT(sinks.rows, ElementsAre("clear"));
    EXPECT_THAT(sinks.only(sinks.shell, "modified"), IsEmpty());
    EXPECT_THAT(menus(), ElementsAreArray(joined(entering, leaving)));
}

TEST_F(EngineTest, StopDuringAReverseLookupKeepsTheHopUnderItsAddress) {
    script.answers = {{1, {"192.0.2.2", 1}}, {2, {"203.0.113.2", 1}}};
    names.reverse_hangs = true;
    EXPECT_LT(stop_while_hanging(engine, names), 200ms);
    EXPECT_EQ(engine.last_outcome(), trace_outcome::stopped);
    EXPECT_EQ(script.probes.size(), 1u);
    EXPECT_THAT(sinks.rows, ElementsAre("clear", "row 192.0.2.2|192.0.2.2|Unresolved|   1ms|0"));
}

// A stop asked for before a trace starts is forgotten by it; one asked for while the
// destination resolves is not.
TEST_F(EngineTest, StopBeforeTheStartIsForgottenAndOneDuringResolutionCounts) {
    script.answers = {{1, {"203.0.113.2", 1}}};
    engine.request_stop();
    trace("dest.test");
    EXPECT_EQ(engine.last_outcome(), trace_outcome::completed);
    EXPECT_EQ(sinks.snapshot(sinks.rows).back(), "msg Done|16711680");

    names.while_resolving = [this] { engine.request_stop(); };
    const auto probes = trace("dest.test");
    EXPECT_THAT(probes, IsEmpty());
    EXPECT_EQ(engine.last_outcome(), trace_outcome::stopped);
}

// Quitting while a probe waits does not wait for that probe.
TEST_F(EngineTest, DestroyingTheEngineStopsARunningTraceAtOnce) {
    script.hold_ttl = 1;
    auto own = std::make_unique<trace_engine>(busy, store, sinks.sinks(), names, opener(), engine_options{60000});
    ASSERT_TRUE(own->start_trace("dest.test"));
    script.wait_until_held();
    const auto requested = steady::now();
    own.reset();
    EXPECT_LT(steady::now() - requested, 200ms);
    EXPECT_EQ(busy.tracing, 0);
}

// A probe the system refuses to send ends the trace with one red row that says why and no
// "Done"; hops found before it stay in the trace with the row after them.
struct send_error_case {
    const char* what;
    int failing_ttl;
    int error;
    std::vector<std::string> rows;
};

void PrintTo(const send_error_case& c, std::ostream* os) { *os << c.what; }

class EngineSendErrorTest : public EngineTest, public ::testing::WithParamInterface<send_error_case> {};

TEST_P(EngineSendErrorTest, EndsTheTraceWithTheReason) {
    const auto& c = GetParam();
    for (int ttl = 1; ttl < c.failing_ttl; ++ttl) script.answers[ttl] = {"198.51.100." + std::to_string(ttl), 1};
    script.answers[c.failing_ttl] = {"", 0, reply_kind::send_error, 0, c.error};
    const auto probes = trace("dest.test");
    EXPECT_EQ(probes.size(), static_cast<std::size_t>(c.failing_ttl));
    EXPECT_EQ(engine.last_outcome(), trace_outcome::send_failed);
    EXPECT_THAT(sinks.snapshot(sinks.rows), ElementsAreArray(c.rows));
    EXPECT_THAT(sinks.message_kinds, ElementsAre(row_kind::message));
    EXPECT_THAT(menus(), ElementsAreArray(joined(entering, leaving)));
    EXPECT_THAT(statuses(), ElementsAre("status Tracing", "status Ready"));
    if (c.failing_ttl > 1) {
        std::vector<std::string> kept;
        for (const hop_t* row = entries_of(store).at(0).chain; row; row = row->next.get())
            kept.push_back(row_name_text(*row));
        EXPECT_EQ(kept.back(), c.rows.back().substr(4, c.rows.back().find('|') - 4));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Causes, EngineSendErrorTest,
    ::testing::Values(
        send_error_case{
            "NoRouteAtTheFirstProbe", 1, ENETUNREACH, {"clear", "msg Can't send probe: Network is unreachable|255"}},
        send_error_case{
            "FirewallAfterTwoHops",
            3,
            EPERM,
            {"clear", "row 198.51.100.1|198.51.100.1|Unresolved|   1ms|0",
             "row 198.51.100.2|198.51.100.2|Unresolved|   1ms|0", "msg Can't send probe: Operation not permitted|255"}},
        send_error_case{"AccessDenied", 1, EACCES, {"clear", "msg Can't send probe: Permission denied|255"}},
        // The prober says why in its own words (the probe helper's refusals).
        send_error_case{"RefusedByTheProber",
                        2,
                        scripted_prober::own_error,
                        {"clear", "row 198.51.100.1|198.51.100.1|Unresolved|   1ms|0",
                         "msg Can't send probe: the prober's own reason|255"}}),
    [](const auto& info) { return std::string(info.param.what); });

// Every kind of answer is a hop: an unreachable from a router too, and the trace goes on.
// Each hop carries its address and its round trip in microseconds as data; the time text
// shows the whole milliseconds of it.
TEST_F(EngineTest, AnswersOfEveryKindAreHopsWithTheirDataKept) {
    script.answers = {{1, {"192.0.2.2", 0, reply_kind::time_exceeded}},
                      {2, {"198.51.100.2", 23, reply_kind::unreachable, 13}},
                      {3, {"203.0.113.2", 1234, reply_kind::echo_reply}}};
    names.reverse["198.51.100.2"] = "Done"; // a router may have any name
    trace("dest.test");
    EXPECT_THAT(sinks.only(sinks.rows, "row"),
                ElementsAre("row 192.0.2.2|192.0.2.2|Unresolved|   0ms|0", "row Done|198.51.100.2|Unresolved|  23ms|0",
                            "row 203.0.113.2|203.0.113.2|Unresolved|1234ms|0"));
    std::vector<std::string> kept;
    for (const hop_t* row = entries_of(store).at(0).chain; row; row = row->next.get()) {
        const char* kind = row->kind == row_kind::hop ? "hop" : row->kind == row_kind::done ? "done" : "other";
        kept.push_back(std::string(kind) + " " + row_name_text(*row) + " " + dotted(row->address.network_order()) +
                       " " + std::to_string(row->rtt_us));
    }
    EXPECT_THAT(kept, ElementsAre("hop 192.0.2.2 192.0.2.2 999", "hop Done 198.51.100.2 23999",
                                  "hop 203.0.113.2 203.0.113.2 1234999", "done Done 0.0.0.0 -1"));
    EXPECT_EQ(engine.last_outcome(), trace_outcome::completed);
}

struct failure_case {
    const char* what;
    const char* destination;
    bool icmp_opens;
    trace_outcome outcome;
    const char* row;
    friend void PrintTo(const failure_case& c, std::ostream* os) { *os << c.what; }
};

class EngineFailureTest : public EngineTest, public ::testing::WithParamInterface<failure_case> {};

TEST_P(EngineFailureTest, ReportsOneRedRowAndStoresNothing) {
    const auto& c = GetParam();
    store.append_trace_name("earlier");
    hop_t earlier;
    earlier.name = "x";
    store.add_hop(std::move(earlier), false);
    sinks.rows.clear();
    sinks.shell.clear();
    icmp_opens = c.icmp_opens;

    const auto probes = trace(c.destination);
    EXPECT_THAT(probes, IsEmpty());
    const auto rows = sinks.snapshot(sinks.rows);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], "clear");
    EXPECT_THAT(rows[1], HasSubstr(c.row));
    EXPECT_THAT(rows[1], ::testing::EndsWith("|255"));
    EXPECT_EQ(engine.last_outcome(), c.outcome);
    EXPECT_THAT(statuses(), ElementsAre("status Tracing", "status Ready"));
    EXPECT_THAT(menus(), ElementsAreArray(joined(entering, leaving)));
    EXPECT_THAT(sinks.only(sinks.shell, "modified"), IsEmpty());
    EXPECT_EQ(store.trace_count(), 1);
    ASSERT_EQ(entries_of(store).size(), 1u);
    EXPECT_EQ(entries_of(store)[0].name, "earlier");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EngineFailureTest,
    ::testing::Values(failure_case{"unknown_host", "nowhere.test", true, trace_outcome::unresolved,
                                   "msg Can't resolve IP name|"},
                      failure_case{"address_with_zero_first_octet", "zero.test", true, trace_outcome::unresolved,
                                   "msg Can't resolve IP name|"},
                      failure_case{"no_icmp_socket", "dest.test", false, trace_outcome::no_icmp,
                                   "msg Can't open ICMP socket: Operation not permitted - or allow ping sockets"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(EngineTest, FailedResolutionDoesNotOpenIcmp) {
    trace("nowhere.test");
    EXPECT_EQ(opened, 0);
    EXPECT_FALSE(engine.start_trace(""));
}

TEST_F(EngineTest, TracesRunOneAfterAnotherAndShareTheStore) {
    script.answers = {{1, {"203.0.113.2", 1}}};
    trace("dest.test");
    script.answers = {{1, {"192.0.2.2", 1}}, {2, {"203.0.113.2", 1}}};
    names.hosts["DEST.test"] = "203.0.113.2";
    trace("DEST.test");
    EXPECT_EQ(store.trace_count(), 2);
    EXPECT_THAT(sinks.lines,
                ElementsAre("unselect", "append dest.test", "select 0", "unselect", "append DEST.test", "select 0"));
    EXPECT_EQ(store.current_trace()->hops, entries_of(store).at(1).chain);
}

// The map window paints the plotted trace under the paint lock while the worker adds hops.
TEST_F(EngineTest, PlottedTraceIsReadSafelyWhileHopsArrive) {
    for (int ttl = 1; ttl < 29; ++ttl) {
        const std::string name = "198.51.100." + std::to_string(ttl);
        script.answers[ttl] = {name, ttl};
        resolver.table[name] = {{ttl * 100, ttl % 3 * 100}, 0};
    }
    std::atomic<bool> painting{true};
    std::atomic<long> walked{0};
    std::thread painter([&] {
        // Walks the route as the full redraw does; ThreadSanitizer reports any unguarded change.
        while (painting.load()) {
            std::lock_guard guard(paint_lock());
            long sum = 0;
            if (const trace_t* trace = store.current_trace())
                for (const place_t* p = trace->places.get(); p; p = p->next.get())
                    for (const label_t* l = p->labels.get(); l; l = l->next.get()) sum += l->x;
            walked += sum;
        }
    });
    trace("dest.test");
    painting = false;
    painter.join();
    int labels = 0;
    for (const place_t* p = store.current_trace()->places.get(); p; p = p->next.get())
        for (const label_t* l = p->labels.get(); l; l = l->next.get()) ++labels;
    EXPECT_EQ(labels, 28);
    // A live trace draws into the map window as well as the picture.
    EXPECT_GT(sinks.window_draws, 0);
    EXPECT_EQ(sinks.bitmap_only_draws, 0);
    EXPECT_FALSE(sinks.drew_without_lock);
    EXPECT_FALSE(sinks.ui_call_under_lock);
    EXPECT_FALSE(sinks.redraw_under_lock);
}

// A desktop program calls the store's list operations from its UI thread while the worker
// writes a trace. They refuse while it runs (ThreadSanitizer reports any access that is not
// guarded), the names can be read at any time, and once the trace has ended they work.
TEST_F(EngineTest, StoreListOperationsFromAnotherThreadRefuseWhileATraceRuns) {
    store.append_trace_name("earlier");
    hop_t earlier;
    earlier.name = "x";
    store.add_hop(std::move(earlier), false);
    for (int ttl = 1; ttl < 29; ++ttl) script.answers[ttl] = {"198.51.100." + std::to_string(ttl), ttl};
    script.hold_ttl = 20;
    ASSERT_TRUE(engine.start_trace("dest.test"));

    std::atomic<bool> running{true};
    std::atomic<int> refused{0}, allowed{0}, names_read{0};
    // At least one round of calls, however late this thread gets to run: the trace is held
    // at TTL 20 until the thread has been joined.
    std::thread ui([&] {
        do {
            (store.delete_trace(0) ? allowed : refused) += 1;
            (store.clear_traces() ? allowed : refused) += 1;
            (store.visit_entries([](const std::vector<trace_entry>& e) { (void)e.size(); }) ? allowed : refused) += 1;
            if (!store.trace_names().empty()) ++names_read;
        } while (running.load());
    });
    // Hops 1 to 19 arrive while the other thread calls; it stops before the trace ends.
    script.wait_until_held();
    running = false;
    ui.join();
    script.release();
    engine.wait();

    EXPECT_EQ(allowed.load(), 0);
    EXPECT_GT(refused.load(), 0);
    EXPECT_GT(names_read.load(), 0);
    const auto entries = entries_of(store);
    ASSERT_EQ(entries.size(), 2u);
    int kept = 0;
    for (const hop_t* row = entries[1].chain; row; row = row->next.get()) ++kept;
    EXPECT_EQ(kept, 30); // 28 hops, the timeout of TTL 29 and "Done"
    EXPECT_TRUE(store.clear_traces());
    EXPECT_TRUE(store.trace_names().empty());
}

// The fast trace against the serial one: one engine of each kind, each with sinks, a store
// and a script of its own.
struct trace_rig {
    explicit trace_rig(bool fast, int timeout_ms = 60) : trace_rig(engine_options{timeout_ms, fast}) {}
    explicit trace_rig(engine_options options) : engine(busy, store, sinks.sinks(), names, opener(), options) {
        sinks.store = &store;
        names.hosts["dest.test"] = "203.0.113.2";
        script.silent_waits = true;
    }
    prober_opener opener() {
        return [this](ip_family family, std::string& error) -> std::unique_ptr<icmp_prober> {
            {
                std::lock_guard lock(families_mutex);
                families.push_back(family);
            }
            if (opened.fetch_add(1) >= open_limit) {
                error = "Can't open ICMP socket: Too many open files";
                return nullptr;
            }
            return std::make_unique<forwarding_prober>(script);
        };
    }
    int open_limit = 1000; // probers that open; any further one fails
    std::atomic<int> opened{0};
    std::mutex families_mutex;
    std::vector<ip_family> families; // the family of each prober asked for
    // Everything the windows and the store were given, but for the menus' timing.
    struct record {
        std::vector<std::string> rows, lines, map, shell, kept;
        trace_outcome outcome;
        int trace_count;
    };
    record run() {
        EXPECT_TRUE(engine.start_trace("dest.test"));
        engine.wait();
        record r{sinks.snapshot(sinks.rows),
                 sinks.snapshot(sinks.lines),
                 sinks.snapshot(sinks.map),
                 sinks.snapshot(sinks.shell),
                 {},
                 engine.last_outcome(),
                 store.trace_count()};
        for (const auto& entry : entries_of(store))
            for (const hop_t* row = entry.chain; row; row = row->next.get())
                r.kept.push_back(row_name_text(*row) + "|" + row_location_text(*row) + "|" + row_time_text(*row) + "|" +
                                 std::to_string(row->rtt_us) + "|" + std::to_string(static_cast<int>(row->kind)) + "|" +
                                 row_extensions_text(*row));
        return r;
    }

    view_state view;
    busy_state busy;

    recording_sinks sinks;
    table_resolver resolver;
    scripted_names names;
    scripted_prober script;
    trace_store store{view, busy, resolver, sinks.sinks()};
    trace_engine engine;
};

struct route_case {
    const char* what;
    std::map<int, scripted_prober::answer> answers;
    trace_outcome outcome;
    std::size_t fast_probes; // 0: any number
    friend void PrintTo(const route_case& c, std::ostream* os) { *os << c.what; }
};

class FastTraceRowsTest : public ::testing::TestWithParam<route_case> {};

// The same rows, names, locations, drawings and end, whatever order the answers come in.
TEST_P(FastTraceRowsTest, MatchTheSerialTrace) {
    const route_case& c = GetParam();
    trace_rig serial(false), fast(true);
    for (trace_rig* rig : {&serial, &fast}) {
        rig->script.answers = c.answers;
        rig->names.reverse["192.0.2.2"] = "r1.hop.test";
        rig->names.reverse["203.0.113.2"] = "dest.hop.test";
        rig->resolver.table["r1.hop.test"] = {{100, 200}, 0};
        rig->resolver.table["198.51.100.3"] = {{300, 400}, 1};
        rig->resolver.table["dest.hop.test"] = {{500, 600}, 0};
    }
    const trace_rig::record s = serial.run();
    const trace_rig::record f = fast.run();
    EXPECT_THAT(f.rows, ElementsAreArray(s.rows));
    EXPECT_THAT(f.lines, ElementsAreArray(s.lines));
    EXPECT_THAT(f.map, ElementsAreArray(s.map));
    EXPECT_THAT(f.shell, ElementsAreArray(s.shell));
    EXPECT_THAT(f.kept, ElementsAreArray(s.kept));
    EXPECT_EQ(f.outcome, c.outcome);
    EXPECT_EQ(s.outcome, c.outcome);
    EXPECT_EQ(f.trace_count, s.trace_count);
    EXPECT_FALSE(fast.sinks.drew_without_lock);
    // No TTL is probed twice, none beyond 29.
    std::vector<int> ttls;
    for (const auto& probe : fast.script.probes) ttls.push_back(probe.ttl);
    std::sort(ttls.begin(), ttls.end());
    EXPECT_EQ(std::adjacent_find(ttls.begin(), ttls.end()), ttls.end());
    ASSERT_FALSE(ttls.empty());
    EXPECT_LE(ttls.back(), 29);
    if (c.fast_probes != 0) {
        EXPECT_EQ(ttls.size(), c.fast_probes);
    }
}

using answer = scripted_prober::answer;
const answer dest_echo{"203.0.113.2", 3, reply_kind::echo_reply};

// What a router's answer said of its MPLS labels stays with its hop, serial or fast.
TEST(TraceExtensions, AHopKeepsWhatItsAnswerCarried) {
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast" : "serial");
        trace_rig rig(fast);
        rig.script.answers = {
            {1, {"192.0.2.2", 1}}, {2, {"198.51.100.3", 2, reply_kind::time_exceeded, 0, 0, 0, 24001}}, {3, dest_echo}};
        const trace_rig::record r = rig.run();
        ASSERT_EQ(r.kept.size(), 4u);
        EXPECT_TRUE(r.kept[0].ends_with("|")) << r.kept[0];
        EXPECT_TRUE(r.kept[1].ends_with("|MPLS label 24001 exp 0 S 1 TTL 1")) << r.kept[1];
        EXPECT_TRUE(r.kept[2].ends_with("|")) << r.kept[2];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Routes, FastTraceRowsTest,
    ::testing::Values(route_case{"PlainRoute",
                                 {{1, {"192.0.2.2", 1}}, {2, {"198.51.100.3", 2}}, {3, dest_echo}, {4, dest_echo}},
                                 trace_outcome::completed,
                                 0},
                      route_case{"SilentRouter",
                                 {{1, {"192.0.2.2", 1}}, {3, {"198.51.100.3", 2}}, {4, dest_echo}},
                                 trace_outcome::completed,
                                 0},
                      route_case{"DestinationNeverAnswers",
                                 {{2, {"192.0.2.2", 1}}, {4, {"198.51.100.3", 2}}},
                                 trace_outcome::completed,
                                 29},
                      route_case{"SendErrorAtTtl3",
                                 {{1, {"192.0.2.2", 1}},
                                  {2, {"198.51.100.3", 2}},
                                  {3, {"", 0, reply_kind::send_error, 0, ENETUNREACH}},
                                  {4, dest_echo}},
                                 trace_outcome::send_failed,
                                 0},
                      // The answers arrive highest TTL first; an unreachable from the destination ends
                      // the trace as an echo reply does, and the answers beyond it are dropped.
                      route_case{"AnswersOutOfOrder",
                                 {{1, {"192.0.2.2", 40, reply_kind::time_exceeded, 0, 0, 40}},
                                  {2, {"198.51.100.3", 25, reply_kind::time_exceeded, 0, 0, 25}},
                                  {3, {"203.0.113.2", 10, reply_kind::unreachable, 3, 0, 10}},
                                  {4, {"192.0.2.9", 1}},
                                  {5, dest_echo}},
                                 trace_outcome::completed,
                                 0}),
    [](const auto& info) { return std::string(info.param.what); });

// Hops past the destination are probed (many TTLs go out at once) but never named or located:
// their answers come first here, and the destination's own answer, when it comes, cuts them
// off. Each hop up to the destination is asked for once.
TEST(FastTrace, NamesAndLocationsAreLookedUpOnlyUpToTheDestination) {
    trace_rig fast(true, 2000);
    fast.script.answers = {{1, {"192.0.2.2", 30, reply_kind::time_exceeded, 0, 0, 30}},
                           {2, {"198.51.100.3", 20, reply_kind::time_exceeded, 0, 0, 20}},
                           {3, {"203.0.113.2", 15, reply_kind::echo_reply, 0, 0, 40}},
                           // Round trips long enough that the lower TTLs' waits are not cut short.
                           {4, {"192.0.2.9", 60}},
                           {5, {"198.51.100.77", 60}},
                           {6, {"203.0.113.2", 60, reply_kind::echo_reply}}};
    fast.names.reverse = {{"192.0.2.2", "r1.hop.test"},
                          {"203.0.113.2", "dest.hop.test"},
                          {"192.0.2.9", "past.hop.test"},
                          {"198.51.100.77", "further.hop.test"}};
    const trace_rig::record r = fast.run();
    EXPECT_EQ(r.outcome, trace_outcome::completed);
    std::vector<int> ttls;
    for (const auto& probe : fast.script.probes) ttls.push_back(probe.ttl);
    EXPECT_THAT(ttls, Contains(6)); // the probes past the destination did go out
    std::vector<std::string> reversed = fast.names.asked(), located = fast.resolver.asked();
    std::sort(reversed.begin(), reversed.end());
    std::sort(located.begin(), located.end());
    EXPECT_THAT(reversed, ElementsAre("192.0.2.2", "198.51.100.3", "203.0.113.2"));
    EXPECT_THAT(located, ElementsAre("198.51.100.3", "dest.hop.test", "r1.hop.test"));
}

// When no further prober opens, the probes take turns with the ones there are (the socket
// prober answers one at a time) and the rows stay the same.
TEST(FastTrace, ProbesTakeTurnsWhenNoMoreProbersOpen) {
    for (const int probers : {1, 3}) {
        SCOPED_TRACE(probers);
        trace_rig serial(false), fast(true);
        fast.open_limit = probers;
        for (trace_rig* rig : {&serial, &fast})
            rig->script.answers = {{1, {"192.0.2.2", 1}}, {3, {"198.51.100.3", 2}}, {4, dest_echo}};
        const trace_rig::record s = serial.run();
        const trace_rig::record f = fast.run();
        EXPECT_THAT(f.rows, ElementsAreArray(s.rows));
        EXPECT_EQ(f.outcome, trace_outcome::completed);
        EXPECT_GT(fast.opened.load(), probers); // it tried for more
    }
}

// A silent hop waits ten round trips of the nearest higher hop that answered, counted from
// its probe's start, not its 5 s timeout, and not the round trip of a hop further on. What
// that answer took beyond its round trip to reach the trace (a prober behind a pipe) is
// added once, not ten times.
TEST(FastTrace, SilentHopWaitIsCutToTenRoundTripsOfTheNearestLaterAnswer) {
    struct cut_case {
        const char* what;
        int rtt_ms, delay_ms; // TTL 2's round trip (ms * 1000 + 999 us) and when its answer comes
    };
    for (const cut_case c :
         {cut_case{"answer as fast as its round trip", 20, 20}, cut_case{"answer later than its round trip", 2, 30}}) {
        SCOPED_TRACE(c.what);
        trace_rig fast(true, 5000);
        fast.script.answers = {{2, {"198.51.100.3", c.rtt_ms, reply_kind::time_exceeded, 0, 0, c.delay_ms}},
                               {3, {"203.0.113.2", 40, reply_kind::echo_reply, 0, 0, 40}}};
        const auto started = steady::now();
        const trace_rig::record r = fast.run();
        const auto took = steady::now() - started;
        const auto rtt = std::chrono::microseconds(c.rtt_ms * 1000 + 999);
        const auto reference =
            cut_wait_multiple * rtt + std::max<steady::duration>(std::chrono::milliseconds(c.delay_ms) - rtt, 0ms);
        EXPECT_GE(took, reference);
        // Below TTL 3's ten round trips (410 ms) and ten times the later answer's delay
        // (300 ms), with room for a slow machine or a sanitizer.
        EXPECT_LT(took, reference + 150ms);
        const std::string hop_time = c.rtt_ms == 20 ? "  20ms" : "   2ms";
        EXPECT_THAT(r.rows, ElementsAre("clear", "msg Timed out. Retrying... |255",
                                        "row 198.51.100.3|198.51.100.3|Unresolved|" + hop_time + "|0",
                                        "row 203.0.113.2|203.0.113.2|Unresolved|  40ms|0", "msg Done|16711680"));
        EXPECT_EQ(r.outcome, trace_outcome::completed);
    }
}

// The wait a later answer leaves a silent hop: ten of its round trips plus how late it came,
// and never below the floor, so sub-millisecond round trips do not cut live hops on a busy
// machine.
TEST(FastTrace, CutWaitIsTenRoundTripsPlusTheLatenessAndAtLeastTheFloor) {
    using std::chrono::microseconds;
    struct wait_case {
        microseconds rtt, seen, allowed;
    };
    for (const wait_case c : {wait_case{20000us, 20000us, 200000us}, wait_case{2000us, 30000us, 48000us},
                              wait_case{2000us, 1000us, 20000us}, // seen below rtt: nothing added
                              wait_case{600us, 600us, 6000us},    // just above the floor
                              wait_case{100us, 200us, 5000us},    // the floor
                              wait_case{0us, 0us, 5000us}}) {
        SCOPED_TRACE(std::to_string(c.rtt.count()) + " us, seen after " + std::to_string(c.seen.count()) + " us");
        EXPECT_EQ(cut_wait(c.rtt, c.seen), c.allowed);
    }
}

// A stop ends the fast trace soon, whether a probe or a look-up is waiting, with the hops
// added so far and no "Done".
TEST(FastTrace, StopInTheMiddleEndsTheTraceAtOnceWithoutDone) {
    trace_rig fast(true, 60000);
    fast.script.answers = {{1, {"192.0.2.2", 1}}, {2, {"198.51.100.3", 1}}, {5, dest_echo}};
    fast.script.hold_ttl = 3; // never released: only the stop ends its wait
    ASSERT_TRUE(fast.engine.start_trace("dest.test"));
    fast.script.wait_until_held();
    while (fast.sinks.only(fast.sinks.rows, "row").size() < 2) std::this_thread::sleep_for(1ms);
    const auto requested = steady::now();
    fast.engine.request_stop();
    EXPECT_LT(ended_after(fast.engine, requested), 200ms);
    EXPECT_EQ(fast.engine.last_outcome(), trace_outcome::stopped);
    EXPECT_THAT(fast.sinks.snapshot(fast.sinks.rows),
                ElementsAre("clear", "row 192.0.2.2|192.0.2.2|Unresolved|   1ms|0",
                            "row 198.51.100.3|198.51.100.3|Unresolved|   1ms|0"));
    EXPECT_EQ(fast.busy.tracing, 0);

    trace_rig hanging(true, 60000);
    hanging.script.answers = {{1, {"192.0.2.2", 1}}, {2, dest_echo}};
    hanging.names.reverse_hangs = true;
    EXPECT_LT(stop_while_hanging(hanging.engine, hanging.names), 200ms);
    EXPECT_EQ(hanging.engine.last_outcome(), trace_outcome::stopped);
    EXPECT_THAT(hanging.sinks.snapshot(hanging.sinks.rows), ElementsAre("clear"));
}

// The first and largest TTL and the reverse names, in both ways of tracing: the probes go
// out for those TTLs only, the rows are the serial trace's, and without reverse names every
// hop is under its address.
TEST(EngineOptions, FirstAndLargestTtlAndNoNames) {
    struct range_case {
        const char* what;
        int first, max;
        bool names;
        std::map<int, scripted_prober::answer> answers;
        int lowest, highest;                 // the TTLs the serial trace probes, every one between
        std::vector<std::string> names_seen; // the rows' names and messages
    };
    const std::map<int, scripted_prober::answer> route = {
        {1, {"192.0.2.2", 1}}, {2, {"198.51.100.3", 2}}, {3, {"192.0.2.9", 1}}, {4, dest_echo}};
    const std::map<int, scripted_prober::answer> far = {{1, {"192.0.2.2", 1}}, {35, dest_echo}};
    const std::string t = timed_out_text;
    for (const range_case& c : {
             range_case{"from TTL 3", 3, 29, true, route, 3, 4, {"192.0.2.9", "dest.hop.test", "Done"}},
             range_case{"up to TTL 2", 1, 2, true, route, 1, 2, {"r1.hop.test", "198.51.100.3", "Done"}},
             range_case{"no names",
                        1,
                        29,
                        false,
                        route,
                        1,
                        4,
                        {"192.0.2.2", "198.51.100.3", "192.0.2.9", "203.0.113.2", "Done"}},
             range_case{"first above max is max", 9, 4, true, route, 4, 4, {"dest.hop.test", "Done"}},
             range_case{"beyond 29", 33, 40, true, far, 33, 35, {t, t, "dest.hop.test", "Done"}},
             range_case{"max beyond 255 is 255", 255, 999, true, far, 255, 255, {t, "Done"}},
         }) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> serial_rows;
        for (const bool fast : {false, true}) {
            SCOPED_TRACE(fast ? "fast" : "serial");
            engine_options options{60, fast};
            options.first_ttl = c.first;
            options.max_ttl = c.max;
            options.reverse_names = c.names;
            trace_rig rig(options);
            rig.script.answers = c.answers;
            rig.names.reverse["192.0.2.2"] = "r1.hop.test";
            rig.names.reverse["203.0.113.2"] = "dest.hop.test";
            const trace_rig::record r = rig.run();
            EXPECT_EQ(r.outcome, trace_outcome::completed);
            // The rows as shown ("row NAME|...", "msg TEXT|..."), timeouts before the first
            // answer too.
            std::vector<std::string> names;
            for (const std::string& row : r.rows)
                if (row != "clear") names.push_back(row.substr(4, row.find('|') - 4));
            EXPECT_THAT(names, ElementsAreArray(c.names_seen));
            std::vector<int> ttls;
            for (const auto& probe : rig.script.probes) ttls.push_back(probe.ttl);
            std::sort(ttls.begin(), ttls.end());
            ASSERT_FALSE(ttls.empty());
            EXPECT_EQ(ttls.front(), c.lowest);
            if (fast) {
                // Probes beyond the destination may have gone out before it answered.
                EXPECT_LE(ttls.back(), std::min(std::max(c.max, c.lowest), max_ttl_limit));
                EXPECT_THAT(r.rows, ElementsAreArray(serial_rows));
            } else {
                std::vector<int> every(static_cast<std::size_t>(c.highest - c.lowest + 1));
                std::iota(every.begin(), every.end(), c.lowest);
                EXPECT_THAT(ttls, ElementsAreArray(every));
                serial_rows = r.rows;
            }
        }
    }
}

TEST(FastTrace, IsOffByDefault) {
    EXPECT_FALSE(engine_options{}.fast);
    EXPECT_STREQ(fast_mode_setting, "Fast Mode");
    EXPECT_EQ(fast_mode_default, 0);
}

// The same route over IPv6: every hop's address is the IPv6 one of the same router.
const std::map<std::string, std::string> v6_of = {
    {"192.0.2.2", "2001:db8:1::2"},
    {"198.51.100.3", "2001:db8:2::3"},
    {"203.0.113.2", "2001:db8:3::2"},
};

std::string with_v6_addresses(std::string text) {
    for (const auto& [v4, v6] : v6_of)
        for (std::size_t at; (at = text.find(v4)) != std::string::npos;) text.replace(at, v4.size(), v6);
    return text;
}

class FamilyTraceTest : public ::testing::TestWithParam<bool> {};

// The rows, texts, colours, times, names, locations and the end are those of IPv4 but for the
// addresses, in both ways of tracing; the probes go to the IPv6 address, through probers of
// the family.
TEST_P(FamilyTraceTest, SameRouteOverBothFamiliesGivesTheSameRowsButTheAddresses) {
    const bool fast = GetParam();
    engine_options v6_options{60, fast};
    v6_options.family = family_choice::ipv6;
    trace_rig v4(fast), v6(v6_options);
    v6.names.hosts6["dest.test"] = v6_of.at("203.0.113.2");
    const std::map<int, scripted_prober::answer> answers = {
        {1, {"192.0.2.2", 1}},
        {3, {"198.51.100.3", 23}},
        {4, {"203.0.113.2", 40, reply_kind::echo_reply}},
    };
    v4.script.answers = answers;
    for (auto [ttl, a] : answers) {
        a.address = v6_of.at(a.address);
        v6.script.answers[ttl] = a;
    }
    for (trace_rig* rig : {&v4, &v6}) {
        const bool six = rig == &v6;
        rig->names.reverse[six ? "2001:db8:1::2" : "192.0.2.2"] = "r1.hop.test";
        rig->resolver.table["r1.hop.test"] = {{100, 200}, 0};
        rig->resolver.table[six ? "2001:db8:3::2" : "203.0.113.2"] = {{500, 600}, 1};
    }
    const trace_rig::record a = v4.run();
    const trace_rig::record b = v6.run();

    EXPECT_EQ(a.outcome, trace_outcome::completed);
    EXPECT_EQ(b.outcome, a.outcome);
    EXPECT_EQ(b.trace_count, a.trace_count);
    const auto converted = [](std::vector<std::string> lines) {
        for (std::string& line : lines) line = with_v6_addresses(line);
        return lines;
    };
    EXPECT_EQ(b.rows, converted(a.rows));
    EXPECT_EQ(b.kept, converted(a.kept));
    EXPECT_EQ(b.map, converted(a.map));
    EXPECT_EQ(b.lines, a.lines);
    EXPECT_EQ(b.shell, a.shell);
    // The IPv6 rows hold IPv6 addresses, not IPv4 ones under an IPv6 text.
    ASSERT_FALSE(b.kept.empty());
    EXPECT_THAT(b.kept.back(), HasSubstr("Done"));
    for (const auto& p : v6.script.probes) EXPECT_EQ(p.destination, ip("2001:db8:3::2"));
    EXPECT_THAT(v6.families, Contains(ip_family::v6));
    EXPECT_THAT(v6.families, ::testing::Each(ip_family::v6));
    EXPECT_THAT(v4.families, ::testing::Each(ip_family::v4));
    EXPECT_THAT(v6.names.families, ElementsAre(family_choice::ipv6));
    EXPECT_THAT(v4.names.families, ElementsAre(family_choice::ipv4));
}

INSTANTIATE_TEST_SUITE_P(SerialAndFast, FamilyTraceTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "fast" : "serial"; });

TEST_F(EngineTest, TheFamilyChoiceReachesTheResolverAndAScopeIdTheProber) {
    names.hosts6["dest.test"] = "2001:db8:3::2";
    names.hosts6["link.test"] = "fe80::1%7";
    script.answers = {{1, {"fe80::1", 2, reply_kind::echo_reply}}};
    // IPv4 by default, even for a name with both kinds of address.
    trace("dest.test");
    engine.set_family(family_choice::ipv6);
    const auto probes = trace("link.test");
    EXPECT_THAT(names.families, ElementsAre(family_choice::ipv4, family_choice::ipv6));
    ASSERT_EQ(probes.size(), 1u);
    EXPECT_EQ(probes[0].destination, ip("fe80::1"));
    EXPECT_EQ(probes[0].scope_id, 7u);
    EXPECT_EQ(engine.last_outcome(), trace_outcome::completed);
    EXPECT_THAT(sinks.rows, Contains("row fe80::1|fe80::1|Unresolved|   2ms|0"));
}

TEST_F(EngineTest, AnOpenerOfIpv4ProbersOnlyFindsNoneForAnIpv6Trace) {
    names.hosts6["dest6.test"] = "2001:db8:3::2";
    int asked = 0;
    trace_engine only_v4{busy,
                         store,
                         sinks.sinks(),
                         names,
                         [&](std::string&) -> std::unique_ptr<icmp_prober> {
                             ++asked;
                             return std::make_unique<forwarding_prober>(script);
                         },
                         engine_options{250}};
    only_v4.set_family(family_choice::automatic);
    ASSERT_TRUE(only_v4.start_trace("dest6.test"));
    only_v4.wait();
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(only_v4.last_outcome(), trace_outcome::no_icmp);
    EXPECT_THAT(sinks.rows, Contains("msg " + icmp_failure_text(prober_opener::ipv4_only_text) + "|255"));
    EXPECT_EQ(store.trace_count(), 0);
}

TEST_F(EngineTest, TheUnspecifiedIpv6AddressIsNoDestination) {
    names.hosts6["zero6.test"] = "::";
    engine.set_family(family_choice::ipv6);
    trace("zero6.test");
    EXPECT_EQ(engine.last_outcome(), trace_outcome::unresolved);
    EXPECT_EQ(opened, 0);
}

} // namespace
} // namespace hop::test
