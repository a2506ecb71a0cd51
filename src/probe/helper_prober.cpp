#include "probe/helper_prober.h"

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>

#include "platform/linux/icmp_socket_io.h"
#include "platform/stop_scope.h"
#include "probe/probe_protocol.h"
#include "probe/probe_server.h"

extern char** environ;

namespace hop {

namespace {

// How long the helper may take to open its socket and greet us.
constexpr int greeting_ms = 5000;
// How long past a probe's own timeout its answer is waited for before the helper is taken
// to have lost it.
constexpr std::chrono::milliseconds answer_grace{2000};

// Reads from `fd` into `buffer` until it holds a whole line or `timeout_ms` has passed; the
// line without its newline, or none at the end of the input, on an error or in time.
std::optional<std::string> read_line(int fd, std::string& buffer, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (const std::size_t end = buffer.find('\n'); end != std::string::npos) {
            std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            return line;
        }
        if (buffer.size() > max_line_length) return std::nullopt;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd waiting{fd, POLLIN, 0};
        const int ready = poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) return std::nullopt;
        if (ready <= 0) continue;
        char chunk[512];
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

// Closes our end, which ends the helper's input and with it the helper, and reaps it; one
// that has not ended within a second is killed, so that nothing hangs here.
void end_helper(int fd, pid_t pid) {
    close(fd);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    int status = 0;
    for (;;) {
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid || (ended < 0 && errno != EINTR)) return;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
}

probe_reply send_error(int error) {
    probe_reply reply;
    reply.kind = reply_kind::send_error;
    reply.error = error;
    return reply;
}

} // namespace

std::unique_ptr<helper_prober> helper_prober::start(const std::string& path, std::string& error, int& socket_error) {
    socket_error = 0;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        error = std::string("Can't start the probe helper: ") + std::strerror(errno);
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The helper's end becomes its standard input and output (dup2 clears close-on-exec on
    // those two); every other descriptor above standard error is closed in the child.
    posix_spawn_file_actions_adddup2(&actions, pair[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pair[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pair[1]);
    if (spawned != 0) {
        close(pair[0]);
        error = "Can't start the probe helper " + path + ": " + std::strerror(spawned);
        return nullptr;
    }

    std::string buffer;
    const auto greeting = read_line(pair[0], buffer, greeting_ms);
    bool ready = false;
    bool setuid = false;
    int fatal_error = 0;
    if (greeting) {
        if (const auto parsed = parse_helper_line(*greeting)) {
            ready = parsed->what == helper_line::type::ready;
            if (parsed->what == helper_line::type::fatal) fatal_error = parsed->fatal_error;
            setuid = parsed->what == helper_line::type::setuid;
        }
    }
    if (ready) return std::unique_ptr<helper_prober>(new helper_prober(pair[0], pid, std::move(buffer)));
    end_helper(pair[0], pid);
    if (setuid) {
        error = "The probe helper " + path +
                " refuses to run setuid or setgid: as root, clear the bit and give it the capability instead "
                "(chmod ug-s " +
                path + "; setcap cap_net_raw+ep " + path + ")";
    } else if (fatal_error != 0) {
        socket_error = fatal_error;
        error = "The probe helper " + path + " can't open its ICMP socket: " + std::strerror(socket_error);
    } else {
        error = "The probe helper " + path + " did not start";
    }
    return nullptr;
}

std::unique_ptr<helper_prober> helper_prober::serve_here(probe_method method) {
    const int raw = open_raw_icmp_socket();
    if (raw < 0) return nullptr;
    const int udp = method == probe_method::udp ? open_raw_probe_socket(IPPROTO_UDP) : -1;
    const int tcp = method == probe_method::tcp ? open_raw_probe_socket(IPPROTO_TCP) : -1;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        const int saved = errno;
        for (const int fd : {raw, udp, tcp})
            if (fd >= 0) close(fd);
        errno = saved;
        return nullptr;
    }
    std::unique_ptr<helper_prober> prober(new helper_prober(pair[0], -1, {}));
    // It ends when our end is shut for writing, as the helper does at the end of its input.
    prober->server_ = std::thread([=] {
        serve_probes(pair[1], pair[1], raw, -1, udp, tcp);
        for (const int fd : {pair[1], raw, udp, tcp})
            if (fd >= 0) close(fd);
    });
    return prober;
}

helper_prober::helper_prober(int fd, pid_t pid, std::string buffered)
    : fd_(fd), pid_(pid), buffered_(std::move(buffered)) {
    reader_ = std::thread([this] { read_answers(); });
}

helper_prober::~helper_prober() {
    // No more requests: the helper sees the end of its input, ends, and the reader sees the
    // end of the answers.
    shutdown(fd_, SHUT_WR);
    {
        // A helper that does not end within a second is ended, so that nothing hangs here.
        // The reader itself is waited for: a failed write marks the helper broken too, while
        // the reader may still be blocked on a helper that has not ended.
        std::unique_lock lock(mutex_);
        if (!reader_ended_.wait_for(lock, std::chrono::seconds(1), [this] { return reader_done_; })) {
            if (pid_ > 0)
                kill(pid_, SIGKILL);
            else
                shutdown(fd_, SHUT_RDWR); // the server's next write fails, and it ends
        }
    }
    reader_.join();
    if (pid_ > 0) {
        end_helper(fd_, pid_);
        return;
    }
    server_.join();
    close(fd_);
}

void helper_prober::read_answers() {
    std::string buffer = std::move(buffered_);
    bool trusted = true;
    while (trusted) {
        for (std::size_t end; trusted && (end = buffer.find('\n')) != std::string::npos;) {
            trusted = dispatch(std::string_view(buffer).substr(0, end));
            buffer.erase(0, end + 1);
        }
        if (!trusted || buffer.size() > max_line_length) break;
        char chunk[4096];
        const ssize_t n = read(fd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break; // the helper has ended
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
    std::lock_guard lock(mutex_);
    break_off();
    reader_done_ = true;
    reader_ended_.notify_all();
}

void helper_prober::break_off() {
    broken_ = true;
    for (auto& [id, w] : waiting_) wake_thread(w.wake_fd);
}

bool helper_prober::dispatch(std::string_view line) {
    const auto parsed = parse_helper_line(line);
    if (!parsed || (parsed->what != helper_line::type::answer && parsed->what != helper_line::type::refusal))
        return false;
    std::lock_guard lock(mutex_);
    // An answer nobody waits for any more (a stopped probe) is dropped.
    const auto hand_over = [&](std::uint32_t id, const probe_reply& reply) {
        if (auto it = waiting_.find(id); it != waiting_.end()) {
            it->second.reply = reply;
            wake_thread(it->second.wake_fd);
        }
    };
    if (parsed->what == helper_line::type::answer)
        hand_over(parsed->answer.id, parsed->answer.reply);
    else if (parsed->refusal.id)
        hand_over(*parsed->refusal.id, send_error(helper_refused_error + static_cast<int>(parsed->refusal.error)));
    return true;
}

void helper_prober::write_line(const std::string& line, int& error) {
    std::lock_guard lock(write_mutex_);
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = send(fd_, line.data() + done, line.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : EPIPE;
            return;
        }
        done += static_cast<std::size_t>(n);
    }
    error = 0;
}

probe_reply helper_prober::send_echo(const ip_address& destination, int ttl, int tos, int timeout_ms,
                                     std::uint32_t scope_id) {
    return send_flow(destination, ttl, tos, timeout_ms, method_.flow, scope_id);
}

probe_reply helper_prober::send_flow(const ip_address& destination, int ttl, int tos, int timeout_ms, int flow,
                                     std::uint32_t scope_id) {
    if (flow < 0 || flow >= max_flows) return send_error(EINVAL);
    if (ttl < 1 || ttl > 255 || tos < 0 || tos > 255 || timeout_ms < 0) return send_error(EINVAL);
    // The ways a socket of this process would refuse an IPv6 destination, before a line goes.
    if (destination.is_v6() && destination.is_link_local() && scope_id == 0) return send_error(EINVAL);
    if (!destination.is_v6()) scope_id = 0;
    if (timeout_ms > max_probe_timeout_ms) timeout_ms = max_probe_timeout_ms;
    // The trace is of a loopback address: the helper is asked to probe one.
    const bool loopback = is_loopback(destination);

    const int wake = thread_wake_fd();
    std::uint32_t id;
    {
        std::lock_guard lock(mutex_);
        if (broken_) return send_error(EPIPE);
        id = next_id_++;
        waiting_.emplace(id, waiter{std::nullopt, wake});
    }
    int error = 0;
    probe_request request{id, destination, scope_id, ttl, tos, timeout_ms, loopback};
    request.method = method_.method;
    probe_method_choice choice = method_;
    choice.flow = flow;
    request.port = choice.destination_port();
    request.flow = flow;
    write_line(format_request(request), error);

    auto forget = [&](probe_reply reply) {
        waiting_.erase(id);
        return reply;
    };
    if (error != 0) {
        std::lock_guard lock(mutex_);
        break_off();
        return forget(send_error(error));
    }
    const std::int64_t deadline_ns =
        steady_ns() + (std::int64_t{timeout_ms} + std::chrono::milliseconds(answer_grace).count()) * 1000000;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            const waiter& me = waiting_.at(id);
            if (me.reply) return forget(*me.reply);
            if (broken_) return forget(send_error(EPIPE));
            // A stop ends the wait with a timeout; the helper forgets the probe, and an answer
            // already on its way is dropped.
            if (stop_requested_here() || steady_ns() >= deadline_ns) break;
        }
        // Ends at once when the reader hands us our answer or on a stop.
        wait_for(-1, wake, deadline_ns);
    }
    write_line(format_cancel(id), error);
    std::lock_guard lock(mutex_);
    if (error != 0) break_off();
    return forget(probe_reply{});
}

std::string helper_prober::send_error_text(int error) const {
    const int refusal = error - helper_refused_error;
    if (refusal >= 0 && refusal <= static_cast<int>(last_request_error))
        return std::string(refusal_text(static_cast<request_error>(refusal)));
    return icmp_prober::send_error_text(error);
}

} // namespace hop
