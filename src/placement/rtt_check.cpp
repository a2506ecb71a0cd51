#include "placement/rtt_check.h"

#include <algorithm>
#include <cmath>

#include "map/geometry.h"

namespace hop {

namespace {

// Distances within this much of the allowance are allowed: the allowance itself is allowed,
// and a position exactly at it must not be refused by the rounding of the distance.
constexpr double bound_slack_km = 1e-6;

std::string km_words(double km) {
    std::string text = std::to_string(std::llround(km));
    text += " km";
    return text;
}

double distance_km(const geo_point& a, const geo_point& b) {
    return great_circle_km(a.latitude, a.longitude, b.latitude, b.longitude);
}

} // namespace

double rtt_allowance_km(std::int64_t rtt_us) {
    return static_cast<double>(std::max(rtt_us, least_counted_rtt_us)) / 1000.0 * km_per_rtt_ms;
}

std::string rtt_words(std::int64_t rtt_us) {
    if (rtt_us < least_counted_rtt_us) return "under 1 ms";
    const std::int64_t tenths = (rtt_us + 50) / 100;
    std::string text = std::to_string(tenths / 10);
    if (tenths % 10 != 0) {
        text += '.';
        text += static_cast<char>('0' + tenths % 10);
    }
    text += " ms";
    return text;
}

rtt_verdict check_rtt(const geo_point& position, std::int64_t rtt_us, const rtt_reference& reference) {
    rtt_verdict verdict;
    if (rtt_us < 0) return verdict;
    if (reference.home) {
        const double allowed = rtt_allowance_km(rtt_us);
        const double distance = distance_km(*reference.home, position);
        if (distance > allowed + bound_slack_km) {
            verdict = {false, allowed, distance, rtt_words(rtt_us) + " allows " + km_words(allowed)};
        }
        return verdict;
    }
    const rtt_anchor* tightest = nullptr;
    for (const rtt_anchor& anchor : reference.anchors) {
        if (anchor.rtt_us < 0) continue;
        // Each side counts at least the least counted time: the anchor too is only known to
        // be within its own allowance of the sender.
        const double allowed = rtt_allowance_km(rtt_us) + rtt_allowance_km(anchor.rtt_us);
        const double distance = distance_km(anchor.at, position);
        if (distance <= allowed + bound_slack_km) continue;
        if (tightest == nullptr || allowed < verdict.allowed_km) {
            tightest = &anchor;
            verdict.allowed = false;
            verdict.allowed_km = allowed;
            verdict.distance_km = distance;
        }
    }
    if (tightest != nullptr) {
        verdict.why = rtt_words(rtt_us);
        verdict.why += " and hop ";
        verdict.why += std::to_string(tightest->hop_number);
        verdict.why += "'s ";
        verdict.why += rtt_words(tightest->rtt_us);
        verdict.why += " allow ";
        verdict.why += km_words(verdict.allowed_km);
    }
    return verdict;
}

} // namespace hop
