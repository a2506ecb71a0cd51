#pragma once
// Moments written for machines: UTC in ISO 8601 with milliseconds.

#include <chrono>
#include <string>

namespace hop {

// A moment as UTC in ISO 8601 with milliseconds: "2027-01-01T04:19:52.123Z".
std::string utc_time_text(std::chrono::system_clock::time_point at);

} // namespace hop
