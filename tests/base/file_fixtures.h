#pragma once
// Files that are not what a reader expects, for the readers' tests: FIFOs, sparse files of
// any size (they cost no disk), and a way to run a reader that might block on a FIFO.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <vector>

namespace hop::testing {

inline void make_fifo(const std::string& path) {
    ::unlink(path.c_str());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

inline void make_sparse(const std::string& path, std::uint64_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0) << path;
    ::close(fd);
}

// Runs work on a thread and fails when it has not returned within five seconds; readers
// blocked in opening the FIFOs are then freed by opening them for writing until the work
// ends, so that the test fails instead of hanging.
template <class F>
void run_promptly(F work, const std::vector<std::string>& fifos) {
    auto done = std::async(std::launch::async, work);
    if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready) return;
    ADD_FAILURE() << "the reader blocked on a FIFO";
    do {
        for (const std::string& f : fifos) {
            const int fd = ::open(f.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        }
    } while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready);
}

} // namespace hop::testing
