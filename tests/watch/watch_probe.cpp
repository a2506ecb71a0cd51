// Watches a route through the system's ICMP echo service and prints the summary JSON, for the
// test network's watch test: watch_probe ADDRESS ROUNDS INTERVAL_MS.

#include <arpa/inet.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/stop_scope.h"
#include "setup/trace_setup.h"
#include "watch/watch_driver.h"
#include "watch/watch_output.h"

// The summary goes to stdout and every message to stderr, so a caller can parse stdout alone. The
// exit status is 2 for bad arguments, 1 when the watch ends in any outcome but completed, and 0
// once the JSON is printed.
int main(int argc, char** argv) {
    in_addr address{};
    if (argc != 4 || inet_pton(AF_INET, argv[1], &address) != 1) {
        std::fprintf(stderr, "usage: watch_probe ADDRESS ROUNDS INTERVAL_MS\n");
        return 2;
    }
    hop::watch_options options;
    // atoi turns text that is not a number into 0, so both values still have to pass
    // watch_options_error before the driver gets them.
    options.rounds = std::atoi(argv[2]);
    options.interval = std::chrono::milliseconds(std::atoi(argv[3]));
    if (const std::string error = hop::watch_options_error(options); !error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    hop::watch_driver driver(hop::system_prober_opener(), nullptr, hop::ip_address::from_network_order(address.s_addr),
                             options);
    hop::stop_signal stop;
    const hop::watch_outcome outcome = driver.run(stop, nullptr);
    if (outcome != hop::watch_outcome::completed) {
        std::fprintf(stderr, "%s\n", driver.error().c_str());
        return 1;
    }
    std::printf("%s\n", hop::summary_json(driver.rounds(), driver.hops()).c_str());
    return 0;
}
