#pragma once
// The user's own update cache, opened so that no one else can put a file of theirs in its
// place: never through a symbolic link in the file's own name, only in a folder the user owns,
// and only when the opened file is a regular file of the user's own with no other name.
// Every check is made on what was opened, so nothing can be swapped in between.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/text_scanner.h"

namespace hop {

enum class own_file_status {
    ok,
    missing,       // no file of that name (or its folder is missing)
    symbolic_link, // the name is a symbolic link
    not_regular,   // a folder, FIFO, socket or device
    other_owner,   // the file belongs to another user
    other_folder,  // its folder belongs to another user
    hard_linked,   // the file has another name as well
    too_large,     // larger than the reader's limit
    unreadable,    // any other failure (the system's reason is kept)
};

// Why the file at `path` was not used, as a sentence without its end: "PATH is a symbolic
// link" ("it is a symbolic link" for an empty path). `error` is the system's error number
// for unreadable.
std::string own_file_problem(const std::string& path, own_file_status status, int error);

// An open file of the user's own, closed with the object.
class own_file {
public:
    own_file() = default;
    ~own_file();
    own_file(const own_file&) = delete;
    own_file& operator=(const own_file&) = delete;

    // Opens the file for reading, when it is at most max_size bytes.
    own_file_status open_for_reading(const std::string& path, std::uint64_t max_size);
    // Opens the file for appending, making it (mode 0600) when it is missing. Its folder is
    // made too (the last folder mode 0700) when missing.
    own_file_status open_for_appending(const std::string& path);

    int fd() const { return fd_; }
    // The size when it was opened.
    std::uint64_t size() const { return size_; }
    // The system's error number of the last failure to open.
    int error() const { return error_; }
    // Hands the descriptor over to the caller, who closes it.
    int release();
    void close();

private:
    own_file_status open(const std::string& path, bool append, std::uint64_t max_size);

    int fd_ = -1;
    std::uint64_t size_ = 0;
    int error_ = 0;
};

// An own_file opened for reading as the text a scanner reads in pieces; never more than the
// size at open.
class own_file_text final : public text_input {
public:
    explicit own_file_text(const own_file& file) : file_(file), left_(file.size()) {}
    std::size_t read_some(char* to, std::size_t n) override;
    bool failed() const { return failed_; }

private:
    const own_file& file_;
    std::uint64_t left_;
    bool failed_ = false;
};

} // namespace hop
