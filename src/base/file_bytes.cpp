#include "base/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <new>

namespace hop {

std::string too_large_message(const std::string& path, std::uint64_t max_size) {
    char limit[32];
    std::snprintf(limit, sizeof limit, "%" PRIu64 " MiB", max_size / mebibyte);
    return "File " + path + " is too large to read (more than " + limit + ")";
}

input_file::~input_file() { close(); }

void input_file::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = done_ = 0;
}

file_status input_file::open(const std::string& path, std::uint64_t max_size) {
    close();
    // O_NONBLOCK: opening a FIFO without a writer, or some devices, would otherwise wait
    // forever. The file's kind is checked on the open descriptor, so nothing can swap it in
    // between.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? file_status::missing : file_status::unreadable;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return file_status::unreadable;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return file_status::not_regular;
    }
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > max_size) {
        ::close(fd);
        return file_status::too_large;
    }
    // Regular files ignore O_NONBLOCK; cleared all the same so reads are plainly blocking.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fd_ = fd;
    size_ = static_cast<std::uint64_t>(st.st_size);
    done_ = 0;
    return file_status::ok;
}

std::ptrdiff_t input_file::read_some(void* to, std::size_t n) {
    if (fd_ < 0) return -1;
    const std::uint64_t left = size_ - done_;
    if (n > left) n = static_cast<std::size_t>(left);
    if (n == 0) return 0;
    for (;;) {
        const ssize_t got = ::read(fd_, to, n);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        done_ += static_cast<std::uint64_t>(got);
        return got;
    }
}

file_status read_file_bytes(const std::string& path, std::uint64_t max_size, byte_buffer& out) {
    out.clear();
    input_file file;
    const file_status status = file.open(path, max_size);
    if (status != file_status::ok) return status;
    try {
        out.resize(static_cast<std::size_t>(file.size()));
    } catch (const std::bad_alloc&) {
        return file_status::unreadable;
    }
    std::size_t done = 0;
    while (done < out.size()) {
        const std::ptrdiff_t n = file.read_some(out.data() + done, out.size() - done);
        if (n < 0) {
            out.clear();
            return file_status::unreadable;
        }
        if (n == 0) break; // the file shrank while it was read: keep what is there
        done += static_cast<std::size_t>(n);
    }
    out.resize(done);
    return file_status::ok;
}

} // namespace hop
