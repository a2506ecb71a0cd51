/*
 * Keeps running figures for one TTL, updated probe by probe with no sample stored. Losses and
 * answers both raise the sent count, but only answers touch the round-trip figures and the address
 * list. The getters work from these totals and give none until there is something to measure.
 */
#include "watch/hop_stats.h"

#include <algorithm>
#include <cmath>

namespace hop {

void hop_stats::add_loss() { ++sent_; }

void hop_stats::add_answer(const ip_address& address, std::int64_t rtt_us) {
    ++sent_;
    ++received_;
    const double ms = static_cast<double>(std::max<std::int64_t>(rtt_us, 0)) / 1000.0;
    last_ms_ = ms;
    // The first answer sets both ends; compared with the initial 0, the best would stay at 0.
    if (received_ == 1) {
        best_ms_ = worst_ms_ = ms;
    } else {
        best_ms_ = std::min(best_ms_, ms);
        worst_ms_ = std::max(worst_ms_, ms);
    }
    // The sum needs the mean from before and after the update: 10 then 20 ms moves the mean from
    // 10 to 15 and adds (20 - 10) * (20 - 15) = 50.
    const double before = mean_ms_;
    mean_ms_ += (ms - before) / received_;
    squares_ += (ms - before) * (ms - mean_ms_);

    auto seen = std::find_if(addresses_.begin(), addresses_.end(),
                             [&](const hop_address& known) { return known.address == address; });
    if (seen == addresses_.end()) {
        addresses_.push_back(hop_address{address, std::nullopt, 1});
    } else {
        ++seen->count;
    }
}

void hop_stats::add(const probe_reply& reply) {
    if (reply.answered())
        add_answer(reply.address, reply.rtt_us);
    else
        add_loss();
}

void hop_stats::set_name(const ip_address& address, const std::string& name) {
    for (hop_address& known : addresses_)
        if (known.address == address) known.name = name;
}

std::optional<double> hop_stats::loss_pct() const {
    if (sent_ == 0) return std::nullopt;
    return 100.0 * (sent_ - received_) / sent_;
}

std::optional<double> hop_stats::last_ms() const {
    if (received_ == 0) return std::nullopt;
    return last_ms_;
}

std::optional<double> hop_stats::avg_ms() const {
    if (received_ == 0) return std::nullopt;
    return mean_ms_;
}

std::optional<double> hop_stats::best_ms() const {
    if (received_ == 0) return std::nullopt;
    return best_ms_;
}

std::optional<double> hop_stats::worst_ms() const {
    if (received_ == 0) return std::nullopt;
    return worst_ms_;
}

std::optional<double> hop_stats::stdev_ms() const {
    if (received_ == 0) return std::nullopt;
    // For answers of 10 and 20 ms this is sqrt(50 / 2) = 5 ms.
    return std::sqrt(std::max(squares_, 0.0) / received_);
}

} // namespace hop
