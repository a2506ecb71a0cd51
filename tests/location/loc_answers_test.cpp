#include "location/loc_answers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/stop_scope.h"

namespace hop::test {
namespace {

using namespace std::chrono_literals;

// Knows a record for some names, counts what it is asked, and can hold every look-up until
// the test lets it go (or, inside a stop scope, until the stop).
class counting_loc final : public loc_lookup {
public:
    std::map<std::string, double> latitudes; // name -> latitude of its record
    std::atomic<bool> hold{false};
    std::atomic<int> waiting{0};

    std::optional<entry_t> get_loc(ip_address address, std::string& name) override {
        {
            std::lock_guard lock(mutex_);
            asked_.push_back(name);
        }
        ++waiting;
        while (hold.load() && !stop_requested_here()) std::this_thread::sleep_for(1ms);
        --waiting;
        if (name.empty()) name = "named.by.reverse";
        auto it = latitudes.find(name);
        if (stop_requested_here() || it == latitudes.end()) return std::nullopt;
        loc_rec rec;
        rec.latitude = it->second;
        rec.longitude = -3.5;
        rec.status = 1;
        return entry_from_loc(rec, address, name);
    }
    std::vector<std::string> asked() {
        std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> asked_;
};

struct answers_rig {
    answers_rig() {
        auto owned = std::make_unique<counting_loc>();
        inner = owned.get();
        inner->latitudes = {{"r1.example", 52.5}, {"r2.example", -33.25}};
        answers = std::make_unique<loc_answers>(std::move(owned));
    }
    // The name is kept by the rig: an entry's name refers to the one it was asked for.
    std::optional<entry_t> ask(const char* dotted, std::string name) {
        return answers->get_loc(parse_ip_address(dotted).value(), names.emplace_back(std::move(name)));
    }
    // From threads of the test's own: whether an entry came, the name kept by the caller.
    bool found(const char* dotted, const char* name) {
        std::string kept = name;
        return answers->get_loc(parse_ip_address(dotted).value(), kept).has_value();
    }
    std::deque<std::string> names;
    counting_loc* inner;
    std::unique_ptr<loc_answers> answers;
};

// Records and misses alike are asked once; a later hop of the same name, at another address,
// gets the record as its own.
TEST(LocAnswers, EachNameIsAskedOnceAndItsAnswerKeptRecordsAndMissesAlike) {
    answers_rig rig;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const std::optional<entry_t> r1 = rig.ask("192.0.2.1", "r1.example");
        ASSERT_TRUE(r1);
        EXPECT_EQ(r1->latitude, 52.5);
        EXPECT_STREQ(r1->lat_hemisphere, "North");
        EXPECT_EQ(r1->name, "r1.example");
        EXPECT_EQ(r1->octets, (std::array<std::int32_t, 4>{192, 0, 2, 1}));
        const std::optional<entry_t> other = rig.ask("198.51.100.7", "r1.example");
        ASSERT_TRUE(other);
        EXPECT_EQ(other->octets, (std::array<std::int32_t, 4>{198, 51, 100, 7}));
        EXPECT_EQ(other->prefix_len, 4);
        EXPECT_FALSE(rig.ask("192.0.2.9", "nothing.example"));
        const std::optional<entry_t> r2 = rig.ask("192.0.2.2", "r2.example");
        ASSERT_TRUE(r2);
        EXPECT_STREQ(r2->lat_hemisphere, "South");
    }
    EXPECT_EQ(rig.inner->asked(), (std::vector<std::string>{"r1.example", "nothing.example", "r2.example"}));
    EXPECT_EQ(rig.answers->names_asked(), 3u);
}

// A hop without a name is named by the inner look-up's reverse look-up, every time.
TEST(LocAnswers, AHopWithoutANameGoesToTheInnerLookUpEachTime) {
    answers_rig rig;
    for (int i = 0; i < 2; ++i) {
        std::string name;
        EXPECT_FALSE(rig.answers->get_loc(ip_address::from_octets(192, 0, 2, 3), name));
        EXPECT_EQ(name, "named.by.reverse");
    }
    EXPECT_EQ(rig.inner->asked().size(), 2u);
    EXPECT_EQ(rig.answers->names_asked(), 0u);
}

// Threads asking for the same name at once send one question and all get its answer.
TEST(LocAnswers, ThreadsAskingForOneNameAtOnceShareOneQuestion) {
    answers_rig rig;
    rig.inner->hold = true;
    std::vector<std::thread> threads;
    std::atomic<int> found{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            if (rig.found("192.0.2.1", "r1.example")) ++found;
        });
    while (rig.inner->waiting.load() == 0) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms); // the others reach their wait meanwhile
    rig.inner->hold = false;
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(found.load(), 8);
    EXPECT_EQ(rig.inner->asked().size(), 1u);
}

// A waiter whose own stop is requested gives up at once; the asking thread's given-up look-up
// is then kept as a miss, so nothing waits for that server again.
TEST(LocAnswers, AStopEndsTheWaitAndAGivenUpLookUpIsKeptAsAMiss) {
    answers_rig rig;
    rig.inner->hold = true;
    stop_signal asker_stop, waiter_stop;
    std::thread asker([&] {
        const stop_scope scope(asker_stop);
        EXPECT_FALSE(rig.found("192.0.2.1", "r1.example"));
    });
    while (rig.inner->waiting.load() == 0) std::this_thread::sleep_for(1ms);
    std::thread waiter([&] {
        const stop_scope scope(waiter_stop);
        EXPECT_FALSE(rig.found("192.0.2.1", "r1.example"));
    });
    std::this_thread::sleep_for(10ms);
    const auto stopped = std::chrono::steady_clock::now();
    waiter_stop.request();
    waiter.join();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 200ms);
    asker_stop.request();
    asker.join();
    rig.inner->hold = false;
    EXPECT_FALSE(rig.found("192.0.2.1", "r1.example"));
    EXPECT_EQ(rig.inner->asked().size(), 1u);
}

} // namespace
} // namespace hop::test
