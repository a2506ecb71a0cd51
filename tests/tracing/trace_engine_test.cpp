#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "recording_sinks.h"
#include "tracing/trace_engine.h"

namespace hop::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

std::uint32_t ip(const char* dotted) { return inet_addr(dotted); }

// Answers probes from a table of TTL -> (address, milliseconds); a TTL not in the table
// gets no answer. One TTL can be made to wait until the test releases it.
class scripted_prober final : public icmp_prober {
public:
    struct answer {
        std::string address;
        int ms;
    };
    struct sent {
        std::uint32_t destination;
        int ttl, tos, timeout_ms;
    };

    std::map<int, answer> answers;
    std::vector<sent> probes; // read after the worker has ended
    int hold_ttl = 0;

    probe_reply send_echo(std::uint32_t destination, int ttl, int tos, int timeout_ms) override {
        probes.push_back({destination, ttl, tos, timeout_ms});
        if (ttl == hold_ttl) {
            std::unique_lock lock(mutex_);
            held_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
        }
        auto it = answers.find(ttl);
        if (it == answers.end()) return {};
        return {true, ip(it->second.address.c_str()), it->second.ms};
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
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
};

// What the worker owns: forwards to the test's script, which outlives it.
class forwarding_prober final : public icmp_prober {
public:
    explicit forwarding_prober(scripted_prober& script) : script_(script) {}
    probe_reply send_echo(std::uint32_t destination, int ttl, int tos, int timeout_ms) override {
        return script_.send_echo(destination, ttl, tos, timeout_ms);
    }

private:
    scripted_prober& script_;
};

class scripted_names final : public name_service {
public:
    std::map<std::string, std::string> hosts;     // name -> dotted address
    std::map<std::string, std::string> reverse;   // dotted address -> reverse name
    std::function<void()> while_resolving;

    std::optional<std::uint32_t> resolve(const std::string& host) override {
        if (while_resolving) while_resolving();
        auto it = hosts.find(host);
        if (it == hosts.end()) return std::nullopt;
        return ip(it->second.c_str());
    }
    std::optional<std::string> reverse_name(std::uint32_t address) override {
        in_addr a{};
        a.s_addr = address;
        auto it = reverse.find(inet_ntoa(a));
        if (it == reverse.end()) return std::nullopt;
        return it->second;
    }
};

class engine_test : public ::testing::Test {
protected:
    engine_test() {
        sinks.view = &view;
        names.hosts["dest.test"] = "203.0.113.2";
        names.hosts["zero.test"] = "0.1.2.3";
    }

    prober_opener opener() {
        return [this](std::string& error) -> std::unique_ptr<icmp_prober> {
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
    recording_sinks sinks;
    table_resolver resolver;
    scripted_names names;
    scripted_prober script;
    bool icmp_opens = true;
    int opened = 0;
    trace_store store{view, resolver, sinks.sinks()};
    trace_engine engine{view, store, sinks.sinks(), names, opener(), engine_options{250}};
};

const std::vector<std::string> entering = {
    "menu 40001 off", "menu 40003 on", "menu 10001 off", "menu 10002 off", "menu 10003 off", "menu 10004 off",
    "menu 10005 off", "menu 20001 off", "menu 40002 off", "menu 30007 off"};
const std::vector<std::string> leaving = {
    "menu 40001 on", "menu 40003 off", "menu 10001 on", "menu 10002 on", "menu 10003 on", "menu 10004 on",
    "menu 10005 on", "menu 20001 on", "menu 40002 on", "menu 30007 on"};

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(engine_defaults, probe_timeout_is_five_seconds) { EXPECT_EQ(engine_options{}.probe_timeout_ms, 5000); }

TEST_F(engine_test, destination_answering_at_ttl_n_ends_the_trace_with_done) {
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
    EXPECT_EQ(view.tracing, 0);
    EXPECT_EQ(view.trace_count, 1);
    EXPECT_EQ(engine.last_outcome(), trace_outcome::completed);
    ASSERT_EQ(store.entries().size(), 1u);
    EXPECT_EQ(store.entries()[0].name, "dest.test");
    // No hop had a position: the rows stay, the route is dropped.
    EXPECT_EQ(view.current_trace.load()->places, nullptr);
}

TEST_F(engine_test, silent_destination_ends_after_ttl_29) {
    script.answers = {{2, {"192.0.2.2", 5}}, {4, {"198.51.100.2", 5}}};
    const auto probes = trace("dest.test");
    ASSERT_EQ(probes.size(), 29u);
    EXPECT_EQ(probes.back().ttl, 29);
    const auto rows = sinks.snapshot(sinks.rows);
    EXPECT_EQ(sinks.only(rows, "msg Timed out. Retrying... |255").size(), 27u);
    EXPECT_EQ(rows.back(), "msg Done|16711680");
    // Rows before the first hop are shown but not kept; the rest are.
    int kept = 0;
    for (const hop_t* row = store.entries().at(0).chain.get(); row; row = row->next.get()) ++kept;
    EXPECT_EQ(kept, 2 + 26 + 1); // hops 2 and 4, timeouts 3 and 5 to 29, Done
    EXPECT_EQ(engine.last_outcome(), trace_outcome::completed);
}

TEST_F(engine_test, trace_without_any_answer_stores_nothing) {
    const auto probes = trace("dest.test");
    EXPECT_EQ(probes.size(), 29u);
    EXPECT_TRUE(store.entries().empty());
    EXPECT_EQ(view.trace_count, 0);
    EXPECT_THAT(sinks.lines, ElementsAre("unselect"));
}

TEST_F(engine_test, unclean_reverse_names_give_way_to_the_dotted_address) {
    const std::vector<std::pair<const char*, std::string>> names_by_router = {
        {"192.0.2.2", "two words"},        {"192.0.2.6", "tab\tname"},
        {"198.51.100.2", std::string(256, 'a')}, {"198.51.100.6", std::string(255, 'b')},
    };
    int ttl = 1;
    for (const auto& [address, name] : names_by_router) {
        script.answers[ttl++] = {address, 1};
        names.reverse[address] = name;
    }
    script.answers[ttl] = {"203.0.113.2", 1};
    trace("dest.test");
    std::vector<std::string> hop_names;
    for (const hop_t* row = store.entries().at(0).chain.get(); row; row = row->next.get()) hop_names.push_back(row->name);
    EXPECT_THAT(hop_names, ElementsAre("192.0.2.2", "192.0.2.6", "198.51.100.2", std::string(255, 'b'), "203.0.113.2",
                                       done_text));
}

TEST_F(engine_test, stop_during_a_probe_ends_after_it_without_done) {
    script.answers = {{1, {"192.0.2.2", 1}}, {2, {"198.51.100.2", 1}}, {5, {"203.0.113.2", 1}}};
    script.hold_ttl = 2;
    scripted_prober* p = &script;
    ASSERT_TRUE(engine.start_trace("dest.test"));
    p->wait_until_held();
    EXPECT_FALSE(engine.start_trace("dest.test")); // one trace at a time
    engine.request_stop();
    p->release();
    engine.wait();

    EXPECT_EQ(p->probes.size(), 2u);
    EXPECT_EQ(engine.last_outcome(), trace_outcome::stopped);
    EXPECT_THAT(sinks.only(sinks.rows, "msg"), IsEmpty());
    EXPECT_EQ(sinks.only(sinks.rows, "row").size(), 2u);
    // The hops found before the stop form the trace.
    ASSERT_EQ(store.entries().size(), 1u);
    ASSERT_NE(store.entries()[0].chain, nullptr);
    EXPECT_EQ(store.entries()[0].chain->next->name, "198.51.100.2");
    EXPECT_EQ(store.entries()[0].chain->next->next, nullptr);
    EXPECT_EQ(view.tracing, 0);
    EXPECT_THAT(statuses(), ElementsAre("status Tracing", "status Ready"));
}

TEST_F(engine_test, stop_requested_while_resolving_has_no_effect) {
    script.answers = {{1, {"203.0.113.2", 1}}};
    names.while_resolving = [this] { engine.request_stop(); };
    trace("dest.test");
    EXPECT_EQ(engine.last_outcome(), trace_outcome::completed);
    EXPECT_EQ(sinks.snapshot(sinks.rows).back(), "msg Done|16711680");
}

struct failure_case {
    const char* what;
    const char* destination;
    bool icmp_opens;
    trace_outcome outcome;
    const char* row;
    friend void PrintTo(const failure_case& c, std::ostream* os) { *os << c.what; }
};

class engine_failure_test : public engine_test, public ::testing::WithParamInterface<failure_case> {};

TEST_P(engine_failure_test, reports_one_red_row_and_stores_nothing) {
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
    EXPECT_EQ(view.trace_count, 1);
    ASSERT_EQ(store.entries().size(), 1u);
    EXPECT_EQ(store.entries()[0].name, "earlier");
}

INSTANTIATE_TEST_SUITE_P(
    cases, engine_failure_test,
    ::testing::Values(
        failure_case{"unknown_host", "nowhere.test", true, trace_outcome::unresolved, "msg Can't resolve IP name|"},
        failure_case{"address_with_zero_first_octet", "zero.test", true, trace_outcome::unresolved,
                     "msg Can't resolve IP name|"},
        failure_case{"no_icmp_socket", "dest.test", false, trace_outcome::no_icmp,
                     "msg Can't open ICMP socket: Operation not permitted - run as root"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(engine_test, failed_resolution_does_not_open_icmp) {
    trace("nowhere.test");
    EXPECT_EQ(opened, 0);
    EXPECT_FALSE(engine.start_trace(""));
}

TEST_F(engine_test, traces_run_one_after_another_and_share_the_store) {
    script.answers = {{1, {"203.0.113.2", 1}}};
    trace("dest.test");
    script.answers = {{1, {"192.0.2.2", 1}}, {2, {"203.0.113.2", 1}}};
    names.hosts["DEST.test"] = "203.0.113.2";
    trace("DEST.test");
    EXPECT_EQ(view.trace_count, 2);
    EXPECT_THAT(sinks.lines, ElementsAre("unselect", "append dest.test", "select 0", "unselect", "append DEST.test",
                                         "select 0"));
    EXPECT_EQ(view.current_trace.load()->hops, store.entries().at(1).chain.get());
}

// The map window paints the plotted trace under the paint lock while the worker adds hops.
TEST_F(engine_test, plotted_trace_is_read_safely_while_hops_arrive) {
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
            if (const trace_t* trace = view.current_trace.load())
                for (const place_t* p = trace->places.get(); p; p = p->next.get())
                    for (const label_t* l = p->labels.get(); l; l = l->next.get()) sum += l->x;
            walked += sum;
        }
    });
    trace("dest.test");
    painting = false;
    painter.join();
    int labels = 0;
    for (const place_t* p = view.current_trace.load()->places.get(); p; p = p->next.get())
        for (const label_t* l = p->labels.get(); l; l = l->next.get()) ++labels;
    EXPECT_EQ(labels, 28);
    // A live trace draws into the map window as well as the picture.
    EXPECT_GT(sinks.window_draws, 0);
    EXPECT_EQ(sinks.bitmap_only_draws, 0);
    EXPECT_FALSE(sinks.drew_without_lock);
    EXPECT_FALSE(sinks.ui_call_under_lock);
    EXPECT_FALSE(sinks.redraw_under_lock);
}

} // namespace
} // namespace hop::test
