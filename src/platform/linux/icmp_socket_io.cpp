/*
 * Supplies the sockets, clocks, buffers and wake-ups that probing threads work with. A thread
 * passes the socket and its own eventfd from thread_wake_fd to wait_for, and another thread cuts
 * that wait short with wake_thread. Datagrams are received into the buffer structs, whose control
 * messages received_at searches for the kernel's stamp. The two clocks must not be mixed: wall_ns
 * goes with the kernel's stamps, steady_ns with deadlines. Only the eventfd of each thread
 * outlives a call.
 */
#include "platform/linux/icmp_socket_io.h"

#include <linux/icmp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

#include "platform/stop_scope.h"

namespace hop {

int open_raw_icmp_socket() {
    const int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) return -1;
    // A raw socket sees every ICMP message the host receives; the filter keeps the three
    // kinds that can answer a probe. Without it the matching still sorts everything out.
    icmp_filter filter{};
    // A set bit blocks its type, hence the inversion: types 0, 3 and 11 give 0x809, so the filter
    // is 0xfffff7f6.
    filter.data = ~((1u << ICMP_ECHOREPLY) | (1u << ICMP_DEST_UNREACH) | (1u << ICMP_TIME_EXCEEDED));
    (void)setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
    ask_for_timestamps(fd);
    return fd;
}

void ask_for_timestamps(int fd) {
    const int on = 1;
    // Without stamps the time of reading is used instead.
    (void)setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
}

std::int64_t wall_ns() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Widened before the multiplication, which would overflow where time_t has 32 bits.
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::int64_t received_at(msghdr& message) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        // The length test keeps the copy below from reading past a control message too short for a
        // timespec.
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS &&
            c->cmsg_len >= CMSG_LEN(sizeof(timespec))) {
            timespec stamp;
            std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
            return static_cast<std::int64_t>(stamp.tv_sec) * 1000000000 + stamp.tv_nsec;
        }
    }
    // This is later than the arrival, so a round trip taken from it includes the delay until the
    // datagram was read.
    return wall_ns();
}

std::int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::uint16_t random_u16() {
    std::random_device device;
    return static_cast<std::uint16_t>(device() ^ static_cast<unsigned>(getpid()));
}

namespace {

struct thread_eventfd {
    // Non-blocking, so that drain_wake returns at once when nobody has written.
    int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_eventfd() = default;
    // A copy would close the same descriptor a second time.
    thread_eventfd(const thread_eventfd&) = delete;
    thread_eventfd& operator=(const thread_eventfd&) = delete;
    ~thread_eventfd() {
        if (fd >= 0) close(fd);
    }
};

} // namespace

// The thread keeps ownership: callers must not close the descriptor, and other threads must not
// write to it once its thread has ended.
int thread_wake_fd() {
    static thread_local thread_eventfd own;
    return own.fd;
}

void wake_thread(int fd) {
    if (fd < 0) return;
    // Adds one to the eventfd's counter. A wake sent before the wait begins is not lost, since the
    // descriptor stays readable until drained, and several wakes merge into one.
    const std::uint64_t one = 1;
    (void)!write(fd, &one, sizeof one);
}

void drain_wake(int fd) {
    if (fd < 0) return;
    // An eventfd is read as eight bytes, and one read sets its counter back to 0.
    std::uint64_t count = 0;
    (void)!read(fd, &count, sizeof count);
}

// False may mean a timeout, a stop, a wake-up, the end of a slice or an interrupted poll, so the
// caller has to check its own condition and the deadline before waiting again.
bool wait_for(int fd, int wake, std::int64_t deadline_ns) {
    const int stop_fd = stop_wake_fd_here();
    std::int64_t left_ns = deadline_ns - steady_ns();
    // A deadline already passed gives false without a poll, even when the descriptor has data.
    if (left_ns <= 0 || stop_requested_here()) return false;
    // Without a wake-up descriptor for the stop, short slices, so that a stop is seen soon.
    if (stop_fd < 0 && stoppable_here())
        left_ns = std::min<std::int64_t>(left_ns, std::chrono::nanoseconds(stop_poll_slice).count());
    pollfd fds[3] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    // poll() passes over entries whose descriptor is negative.
    const timespec left{static_cast<time_t>(left_ns / 1000000000), static_cast<long>(left_ns % 1000000000)};
    // Takes nanoseconds, so a wait under a millisecond isn't rounded: 1500000 ns left becomes 0 s
    // and 1500000 ns.
    const int ready = ppoll(fds, 3, &left, nullptr);
    if (ready <= 0) return false;
    // Emptied here, or the next wait would return at once for a wake-up already seen. The stop
    // descriptor is not read, so it stays readable for later waits.
    if (fds[1].revents & POLLIN) drain_wake(wake);
    // POLLERR counts as readable because entries on a socket's error queue are signalled by it,
    // not by POLLIN.
    return fd >= 0 && (fds[0].revents & (POLLIN | POLLERR)) != 0;
}

datagram_buffer::datagram_buffer() {
    // The message points into this very object, which is why the buffer can't be copied.
    vector = iovec{data.data(), data.size()};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    // recvmsg overwrites this length and msg_namelen with what it filled in, so a buffer used
    // again needs both set anew.
    message.msg_controllen = control.size();
}

datagram6_buffer::datagram6_buffer() {
    vector = iovec{data.data(), data.size()};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
}

int route_source(const ip_address& destination, std::uint32_t scope_id, ip_address& source) {
    const bool v6 = destination.is_v6();
    const int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    constexpr std::uint16_t any_port = 33434; // a connect needs one; nothing goes to it
    sockaddr_storage to{};
    socklen_t to_length = 0;
    if (v6) {
        sockaddr_in6 to6{};
        to6.sin6_family = AF_INET6;
        to6.sin6_port = htons(any_port);
        const std::array<std::uint8_t, 16> bytes = destination.bytes();
        std::memcpy(&to6.sin6_addr, bytes.data(), bytes.size());
        to6.sin6_scope_id = scope_id;
        std::memcpy(&to, &to6, sizeof to6);
        to_length = sizeof to6;
    } else {
        sockaddr_in to4{};
        to4.sin_family = AF_INET;
        to4.sin_port = htons(any_port);
        // Already in network byte order, so unlike the port it isn't converted.
        to4.sin_addr.s_addr = destination.network_order();
        std::memcpy(&to, &to4, sizeof to4);
        to_length = sizeof to4;
    }
    sockaddr_storage from{};
    socklen_t length = sizeof from;
    int error = 0;
    // Connecting a datagram socket only makes the kernel choose a route and a local address, which
    // getsockname then reads. The errno is saved before close, which may change it.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&to), to_length) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&from), &length) != 0)
        error = errno;
    close(fd);
    if (error != 0) return error;
    // The source is written only when the family matches the request; on each failure the caller's
    // value stays untouched.
    if (from.ss_family == AF_INET && !v6) {
        sockaddr_in in{};
        std::memcpy(&in, &from, sizeof in);
        source = ip_address::from_network_order(in.sin_addr.s_addr);
        return 0;
    }
    if (from.ss_family == AF_INET6 && v6) {
        sockaddr_in6 in6{};
        std::memcpy(&in6, &from, sizeof in6);
        std::array<std::uint8_t, 16> bytes{};
        std::memcpy(bytes.data(), &in6.sin6_addr, bytes.size());
        source = ip_address::from_bytes(bytes);
        return 0;
    }
    return EAFNOSUPPORT;
}

} // namespace hop
