#pragma once
// Reading the program's data files: only regular files, never more than a size the caller
// names, opened without blocking so that a FIFO or a device in a file's place is refused at
// once instead of hanging the start.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/text_scanner.h"

namespace hop {

enum class file_status {
    ok,
    missing,     // no file of that name (or a folder on the way is missing)
    not_regular, // a folder, FIFO, socket or device
    too_large,   // larger than the caller's limit
    unreadable,  // any other failure to open or read, memory for the bytes included
};

inline constexpr std::uint64_t mebibyte = std::uint64_t{1} << 20;

// "File PATH is too large to read (more than N MiB)": the one message for a file over its
// reader's limit.
std::string too_large_message(const std::string& path, std::uint64_t max_size);

// An allocator that leaves new bytes uninitialised, so that a buffer about to be filled by
// read() is touched once, by the read, rather than zeroed first.
template <class T>
struct uninitialised_allocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = uninitialised_allocator<U>;
    };
    uninitialised_allocator() = default;
    template <class U>
    uninitialised_allocator(const uninitialised_allocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};
using byte_buffer = std::vector<std::uint8_t, uninitialised_allocator<std::uint8_t>>;

// One data file open for reading from start to end.
class input_file {
public:
    input_file() = default;
    ~input_file();
    input_file(const input_file&) = delete;
    input_file& operator=(const input_file&) = delete;

    // Opens path when it is a regular file of at most max_size bytes. A file that is already
    // open is closed first.
    file_status open(const std::string& path, std::uint64_t max_size);
    // The size when it was opened.
    std::uint64_t size() const { return size_; }
    // Reads up to n bytes into to: the count, 0 at the end of the file, -1 when a read fails.
    // Never more than the size at open: a file that grows meanwhile is read as it was.
    std::ptrdiff_t read_some(void* to, std::size_t n);
    void close();

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::uint64_t done_ = 0;
};

// An open file as the text a scanner reads in pieces, so that a reader holds what it builds
// and one piece of the file, never the whole file.
class file_text final : public text_input {
public:
    explicit file_text(input_file& file) : file_(file) {}
    std::size_t read_some(char* to, std::size_t n) override {
        const std::ptrdiff_t got = file_.read_some(to, n);
        if (got < 0) failed_ = true;
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }
    // True when a read failed: the text ended early.
    bool failed() const { return failed_; }

private:
    input_file& file_;
    bool failed_ = false;
};

// Reads the whole regular file at path, of at most max_size bytes, into out (its earlier
// content dropped; its room kept, so one buffer can serve several files). A file that shrinks
// while it is read gives the bytes that were there. On any status but ok, out is empty.
file_status read_file_bytes(const std::string& path, std::uint64_t max_size, byte_buffer& out);

} // namespace hop
