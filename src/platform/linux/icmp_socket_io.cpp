#include "platform/linux/icmp_socket_io.h"

#include <linux/icmp.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

namespace hop {

int open_raw_icmp_socket() {
    const int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0)
        return -1;
    // A raw socket sees every ICMP message the host receives; the filter keeps the three
    // kinds that can answer a probe. Without it the matching still sorts everything out.
    icmp_filter filter{};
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
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::int64_t received_at(msghdr& message) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS &&
            c->cmsg_len >= CMSG_LEN(sizeof(timespec))) {
            timespec stamp;
            std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
            return static_cast<std::int64_t>(stamp.tv_sec) * 1000000000 + stamp.tv_nsec;
        }
    }
    return wall_ns();
}

datagram_buffer::datagram_buffer() {
    vector = iovec{data.data(), data.size()};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
}

} // namespace hop
