#pragma once
// The helper's work once its privileges are gone: probe requests read from one descriptor,
// answers written to another, many probes in flight on one raw ICMP socket.

namespace hop {

// Serves requests from `in` on the raw ICMP socket `raw`, writing every answer and refusal
// to `out`, until `in` reaches its end or `out` cannot be written. Requests in flight when
// `in` ends get no answer: whoever sent them is gone or has stopped listening. Returns the
// exit status: 0 at the end of `in`, 1 when `out` failed or `in` could not be read.
int serve_probes(int in, int out, int raw);

} // namespace hop
