/*
 * Opens a file only when it and its folder belong to the effective user, and refuses symbolic
 * links, extra hard links, non-regular files and files over a size limit. Both public openers go
 * through open, which checks the folder through its descriptor, opens the name relative to it,
 * then checks the opened file itself. On success the object owns the descriptor until close,
 * release or destruction; on failure it holds none, and own_file_problem can word the status and
 * saved errno. own_file_text reads such a file in pieces, within a remaining byte count.
 */
#include "location/own_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace hop {

namespace {

struct split_path {
    std::string folder;
    std::string name;
};

// "a/b/c" gives "a/b" and "c", "/c" gives "/" and "c", and "c" gives "." and "c". A trailing slash
// leaves the name empty, which open refuses.
split_path split(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Makes the folder and the folders above it; a folder made here for the user alone.
void make_folder(const std::string& folder) {
    std::error_code ec;
    // True only when a folder was made, so an existing folder keeps its mode. A failure is not
    // reported here; it shows when open then opens the folder.
    if (std::filesystem::create_directories(folder, ec)) ::chmod(folder.c_str(), 0700);
}

} // namespace

std::string own_file_problem(const std::string& given_path, own_file_status status, int error) {
    const std::string path = given_path.empty() ? std::string("it") : given_path;
    switch (status) {
    case own_file_status::ok: return path + " can be used";
    case own_file_status::missing: return path + " does not exist";
    case own_file_status::symbolic_link: return path + " is a symbolic link";
    case own_file_status::not_regular: return path + " is not a regular file";
    case own_file_status::other_owner: return path + " belongs to another user";
    case own_file_status::other_folder: return path + " is in a folder of another user";
    case own_file_status::hard_linked: return path + " has another name (a hard link)";
    case own_file_status::too_large: return path + " is too large";
    case own_file_status::unreadable: break;
    }
    return path + " cannot be opened (" + std::strerror(error != 0 ? error : EIO) + ")";
}

own_file::~own_file() { close(); }

// The caller must close the descriptor returned; with fd_ at -1 the destructor leaves it alone.
int own_file::release() {
    const int fd = fd_;
    fd_ = -1;
    size_ = 0;
    return fd;
}

void own_file::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
}

own_file_status own_file::open_for_reading(const std::string& path, std::uint64_t max_size) {
    return open(path, false, max_size);
}

own_file_status own_file::open_for_appending(const std::string& path) { return open(path, true, UINT64_MAX); }

own_file_status own_file::open(const std::string& path, bool append, std::uint64_t max_size) {
    close();
    error_ = 0;
    const split_path parts = split(path);
    if (parts.name.empty() || parts.name == "." || parts.name == "..") return own_file_status::not_regular;
    if (append) make_folder(parts.folder);

    const int folder = ::open(parts.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        error_ = errno;
        // For appending, the folder was to be made: that it is missing is the failure.
        if (append) return own_file_status::unreadable;
        // ENOTDIR means a part of the path is not a folder, so nothing can exist below it.
        return error_ == ENOENT || error_ == ENOTDIR ? own_file_status::missing : own_file_status::unreadable;
    }
    struct stat st {};
    if (::fstat(folder, &st) != 0) {
        error_ = errno;
        ::close(folder);
        return own_file_status::unreadable;
    }
    if (st.st_uid != ::geteuid()) {
        ::close(folder);
        return own_file_status::other_folder;
    }

    // O_NOFOLLOW: a symbolic link in the file's place is refused, not followed, also when
    // the file is to be made. O_NONBLOCK: a FIFO in its place must not hang the program.
    const int flags = append ? O_RDWR | O_APPEND | O_CREAT : O_RDONLY;
    // Relative to the descriptor whose owner was checked, so swapping the folder's path in between
    // cannot redirect the open. The mode 0600 counts only when the file is made.
    const int fd = ::openat(folder, parts.name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    // Saved before the close below, which may overwrite errno.
    error_ = fd < 0 ? errno : 0;
    ::close(folder);
    if (fd < 0) {
        if (error_ == ELOOP) return own_file_status::symbolic_link;
        if (error_ == ENOENT || error_ == ENOTDIR) return own_file_status::missing;
        return own_file_status::unreadable;
    }
    own_file_status status = own_file_status::ok;
    if (::fstat(fd, &st) != 0) {
        error_ = errno;
        status = own_file_status::unreadable;
    } else if (!S_ISREG(st.st_mode)) {
        status = own_file_status::not_regular;
    } else if (st.st_uid != ::geteuid()) {
        status = own_file_status::other_owner;
    } else if (st.st_nlink > 1) {
        // Another name of the file may be anywhere: appending would change that file too.
        status = own_file_status::hard_linked;
    } else if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > max_size) {
        status = own_file_status::too_large;
    }
    if (status != own_file_status::ok) {
        ::close(fd);
        return status;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The members take the descriptor only after every check has passed; size_ is the size at
    // opening.
    fd_ = fd;
    size_ = static_cast<std::uint64_t>(st.st_size);
    return own_file_status::ok;
}

// Returns 0 both at the end and on failure; failed_ tells them apart. With 10 bytes left, a
// request for 4096 asks for 10. A short read is returned as it is.
std::size_t own_file_text::read_some(char* to, std::size_t n) {
    if (file_.fd() < 0) {
        failed_ = true;
        return 0;
    }
    if (n > left_) n = static_cast<std::size_t>(left_);
    while (n > 0) {
        const ssize_t got = ::read(file_.fd(), to, n);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            failed_ = true;
            return 0;
        }
        // Cannot wrap below zero: got is at most n, which was capped to left_.
        left_ -= static_cast<std::uint64_t>(got);
        return static_cast<std::size_t>(got);
    }
    return 0;
}

} // namespace hop
