#pragma once
// The ICMP and ICMPv6 prober over the probe helper (hopscope-probe): the helper holds the raw socket,
// this process only writes requests to it and reads its answers. Any number of threads may
// probe through one helper_prober at once; each request carries an ID of its own and its
// answer is handed to the thread that asked, in whatever order the answers come.

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/icmp_prober.h"
#include "platform/probe_method.h"
#include "probe/probe_protocol.h"

namespace hop {

// The send error of a probe the helper refused: helper_refused_error + the request_error,
// above every errno the system has, so the two never meet.
inline constexpr int helper_refused_error = 0x10000;

class helper_prober final : public icmp_prober {
public:
    // Starts the helper at `path` (no shell; only its standard input and output are passed
    // on, every other descriptor stays behind) and waits for its greeting. On failure returns
    // null with `error` saying why, and with `socket_error` set to the errno the helper's
    // socket failed with when it started but could not open one (0 otherwise).
    static std::unique_ptr<helper_prober> start(const std::string& path, std::string& error, int& socket_error);
    // The helper's work done on a thread of this process, over raw sockets this process
    // opens itself (root, or CAP_NET_RAW): no program is started, the same requests and
    // answers pass through a socket pair. Beside the ICMP socket only the raw socket of
    // `method` is opened (none for ICMP), and no ICMPv6 one: its IPv6 probes are send errors
    // (EAFNOSUPPORT). Null, with errno set, when the sockets cannot be opened.
    static std::unique_ptr<helper_prober> serve_here(probe_method method);
    // How the probes go out from now on: ICMP echo requests (the default), or UDP or TCP
    // probes of one flow to the choice's destination port. Set before the first probe.
    void set_method(const probe_method_choice& choice) { method_ = choice; }
    // Closes the helper's input, which ends it, and waits for it.
    ~helper_prober() override;
    helper_prober(const helper_prober&) = delete;
    helper_prober& operator=(const helper_prober&) = delete;

    // As icmp_socket_prober::send_echo. When the helper has gone away, or answers outside its
    // protocol, every probe is a send error (EPIPE); a probe the helper refused is a send
    // error whose send_error_text says why. A loopback destination is asked for as such (the
    // helper refuses one otherwise). A probe whose wait ends before its answer (a stop) is
    // cancelled, so that it no longer counts against the helper's in-flight limit.
    // IPv6 as IPv4 for ICMP; UDP and TCP probes the helper sends to IPv4 only (it refuses
    // others as bad-family).
    probe_reply send_echo(const ip_address& destination, int ttl, int tos, int timeout_ms,
                          std::uint32_t scope_id = 0) override;
    // The same probe as one of flow `flow` (0 to max_flows - 1) of the method set, whatever
    // flow set_method named: one helper serves every flow of a trace of several.
    probe_reply send_flow(const ip_address& destination, int ttl, int tos, int timeout_ms, int flow,
                          std::uint32_t scope_id = 0);
    // Requests carry IDs and the answers come back by them, so as many probes as the helper
    // keeps in flight may wait at once through one helper (the fast trace then starts no
    // second helper).
    int probes_at_once() const override { return static_cast<int>(max_probes_in_flight); }
    std::string send_error_text(int error) const override;

    // The helper's process ID; -1 when it serves on a thread of this process.
    pid_t pid() const { return pid_; }

private:
    helper_prober(int fd, pid_t pid, std::string buffered);
    void read_answers();
    // Hands one line of the helper's to the thread waiting for it; false for a line outside
    // the protocol.
    bool dispatch(std::string_view line);
    void write_line(const std::string& line, int& error);

    int fd_; // our end of the socket pair that is the helper's standard input and output
    pid_t pid_;
    std::string buffered_; // bytes read past the greeting
    probe_method_choice method_;

    // A probe waiting for its answer: the answer once it has come, and the eventfd of the
    // waiting thread, which the reader writes to then.
    struct waiter {
        std::optional<probe_reply> reply;
        int wake_fd;
    };
    // Under mutex_: no more answers will come; every waiter is woken to see it.
    void break_off();

    std::mutex mutex_;
    std::condition_variable reader_ended_;
    std::unordered_map<std::uint32_t, waiter> waiting_; // by request ID
    std::uint32_t next_id_ = 1;
    bool broken_ = false;      // the helper cannot be written to or read from any more
    bool reader_done_ = false; // the reader has seen the end of the answers

    std::mutex write_mutex_; // one request line at a time
    std::thread reader_;
    std::thread server_; // serve_here's
};

} // namespace hop
