#pragma once
// A probe that is stopped while it waits: shared by the tests of every prober.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <type_traits>

#include "platform/icmp_prober.h"
#include "platform/stop_scope.h"

namespace hop::test {

// How late a stop_signal's wake-up may end the wait (see probe_and_stop).
inline constexpr std::chrono::milliseconds woken_bound{12};

struct stopped_probe {
    probe_reply reply;
    std::chrono::steady_clock::duration late; // from the stop request to the end of the wait
};

// Sends an echo to `destination`, which must not answer, with a 5 s timeout, and sets the
// calling thread's stop 201 ms into the wait: a bare stop flag, which the wait looks at once
// every 20 ms slice (so the wait ends about 19 ms after the request), or a stop_signal, whose
// wake-up descriptor ends the wait at once. A bound of 12 ms on `late` tells the two apart
// with room for a loaded machine.
template <typename Stop = std::atomic<bool>>
stopped_probe probe_and_stop(icmp_prober& prober, std::uint32_t destination) {
    Stop stop;
    std::atomic<std::int64_t> requested_at{0};
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(201));
        requested_at = std::chrono::steady_clock::now().time_since_epoch().count();
        if constexpr (std::is_same_v<Stop, stop_signal>)
            stop.request();
        else
            stop = true;
    });
    stopped_probe out;
    {
        const stop_scope stoppable(stop);
        out.reply = prober.send_echo(ip_address::from_network_order(destination), 64, 8, 5000);
    }
    const auto returned = std::chrono::steady_clock::now().time_since_epoch().count();
    stopper.join();
    out.late = std::chrono::steady_clock::duration(returned - requested_at.load());
    return out;
}

} // namespace hop::test
