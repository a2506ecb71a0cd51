#pragma once
// One generated RIPE Atlas traceroute result (firmware 5080) of a probe to far.hop.test
// (203.0.113.14): 16 to 24 hops of random addresses, three probes a hop, about one in ten
// probes silent, round trips from 0.2 to 300 ms. For the benchmarks of the import and of what
// is drawn and exported from it.

#include <random>
#include <string>

namespace hop::bench {

inline std::string random_address(std::mt19937& rng) {
    std::uniform_int_distribution<int> octet(1, 254);
    return std::to_string(octet(rng)) + "." + std::to_string(octet(rng)) + "." + std::to_string(octet(rng)) + "." +
           std::to_string(octet(rng));
}

inline std::string atlas_result(std::mt19937& rng, int probe) {
    std::uniform_int_distribution<int> hops(16, 24), silent(0, 9);
    std::uniform_real_distribution<double> rtt(0.2, 300.0);
    const int count = hops(rng);
    std::string r = R"({"fw":5080,"mver":"2.6.2","lts":12,"endtime":1798779400,"dst_name":"far.hop.test",)"
                    R"("dst_addr":"203.0.113.14","src_addr":"192.168.1.2","proto":"ICMP","af":4,"size":48,)"
                    R"("paris_id":1,"result":[)";
    for (int hop = 1; hop <= count; ++hop) {
        const bool last = hop == count;
        const std::string from = last ? "203.0.113.14" : random_address(rng);
        r += R"({"hop":)" + std::to_string(hop) + R"(,"result":[)";
        for (int i = 0; i < 3; ++i) {
            if (i) r += ",";
            if (!last && silent(rng) == 0)
                r += R"({"x":"*"})";
            else
                r += R"({"from":")" + from + R"(","ttl":)" + std::to_string(65 - hop) + R"(,"size":76,"rtt":)" +
                     std::to_string(rtt(rng)) + "}";
        }
        r += last ? "]}" : "]},";
    }
    r += R"(],"msm_id":5001,"prb_id":)" + std::to_string(6000 + probe) +
         R"(,"timestamp":1798779390,"msm_name":"Traceroute","from":"198.51.100.7","type":"traceroute"})";
    return r;
}

} // namespace hop::bench
