#pragma once
// What a watch has seen at one TTL over its rounds: the probes sent and answered, the round
// trips (last, mean, best, worst, deviation) and every address that answered there.
//
// The mean and the deviation are kept by Welford's running update (a mean and a sum of squared
// differences from it), which neither loses precision on long runs nor needs the samples kept.
// The deviation is the population one (divided by the number of answers, not one less): the
// answers are the whole of what was measured, not a sample of a larger set, and it is defined
// (0) for a single answer.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/icmp_prober.h"

namespace hop {

// One address that answered at a TTL, how often, and its reverse name once known.
struct hop_address {
    ip_address address;
    std::optional<std::string> name;
    int count = 0;
};

class hop_stats {
public:
    // A probe went out and nothing answered it.
    void add_loss();
    // A probe went out and `address` answered after `rtt_us` microseconds.
    void add_answer(const ip_address& address, std::int64_t rtt_us);
    // One probe's reply as the prober gave it: an answer or a loss.
    void add(const probe_reply& reply);
    // Gives `address` its reverse name; an address not seen here is left alone.
    void set_name(const ip_address& address, const std::string& name);

    int sent() const { return sent_; }
    int received() const { return received_; }
    // Percent of the probes sent that got no answer; none before the first probe.
    std::optional<double> loss_pct() const;
    // In milliseconds; none while nothing has answered.
    std::optional<double> last_ms() const;
    std::optional<double> avg_ms() const;
    std::optional<double> best_ms() const;
    std::optional<double> worst_ms() const;
    std::optional<double> stdev_ms() const;
    // The addresses in the order they first answered.
    const std::vector<hop_address>& addresses() const { return addresses_; }

private:
    int sent_ = 0;
    int received_ = 0;
    double last_ms_ = 0;
    double mean_ms_ = 0;
    double squares_ = 0; // sum of squared differences from the running mean, ms^2
    double best_ms_ = 0;
    double worst_ms_ = 0;
    std::vector<hop_address> addresses_;
};

} // namespace hop
