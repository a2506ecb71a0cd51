#pragma once
// Test fixtures that need root: a network namespace of the calling thread's own (loopback
// only, its own ICMP settings), and running a function as an unprivileged user.

#include <fcntl.h>
#include <grp.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>

namespace hop::test {

constexpr int nobody = 65534;

// Writes a sysctl of the calling thread's network namespace, e.g.
// write_sysctl("net/ipv4/ping_group_range", "0 0"). Returns false when it cannot.
inline bool write_sysctl(const std::string& name, const std::string& value) {
    std::ofstream out("/proc/sys/" + name);
    out << value << '\n';
    out.close();
    return static_cast<bool>(out);
}

inline std::string read_sysctl(const std::string& name) {
    std::ifstream in("/proc/sys/" + name);
    std::string value;
    std::getline(in, value);
    return value;
}

// Moves the calling thread into a new network namespace with loopback up, and back when it
// goes. Threads started meanwhile from this thread live in the new namespace too.
class private_network {
public:
    private_network() {
        if (geteuid() != 0) {
            why_ = "needs root";
            return;
        }
        saved_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (saved_ < 0 || unshare(CLONE_NEWNET) != 0) {
            why_ = std::string("cannot make a network namespace: ") + std::strerror(errno);
            return;
        }
        entered_ = true;
        const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq request{};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        if (s < 0 || ioctl(s, SIOCGIFFLAGS, &request) != 0 ||
            (request.ifr_flags |= IFF_UP, ioctl(s, SIOCSIFFLAGS, &request) != 0))
            why_ = std::string("cannot bring loopback up: ") + std::strerror(errno);
        if (s >= 0) close(s);
    }
    ~private_network() {
        if (entered_) (void)setns(saved_, CLONE_NEWNET);
        if (saved_ >= 0) close(saved_);
    }
    private_network(const private_network&) = delete;
    private_network& operator=(const private_network&) = delete;

    bool ready() const { return entered_ && why_.empty(); }
    const std::string& why_not() const { return why_; }

private:
    int saved_ = -1;
    bool entered_ = false;
    std::string why_;
};

// Runs `body` in a child process as user and group `nobody` with no supplementary groups
// and no capabilities, and returns the text it produced ("child failed: ..." when the
// child could not run it).
inline std::string run_unprivileged(const std::function<std::string()>& body) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return "child failed: pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_fds[0]);
        std::string out;
        if (setgroups(0, nullptr) != 0 || setresgid(nobody, nobody, nobody) != 0 ||
            setresuid(nobody, nobody, nobody) != 0)
            out = "child failed: cannot drop privileges";
        else
            out = body();
        (void)!write(pipe_fds[1], out.data(), out.size());
        _exit(0);
    }
    close(pipe_fds[1]);
    std::string out;
    char buffer[512];
    ssize_t n;
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (child < 0 || !WIFEXITED(status)) return "child failed: did not finish";
    return out;
}

} // namespace hop::test
