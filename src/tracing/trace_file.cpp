#include "tracing/trace_file.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "base/text_scanner.h"
#include "platform/stop_scope.h"
#include "tracing/row_text.h"

namespace hop {

namespace {

// ---- Writing ----

void put(std::string& out, std::string_view token) {
    out += token;
    out += ' ';
}

void put(std::string& out, std::int32_t number) { put(out, std::to_string(number)); }

// Whether the format can hold the row: an error row of the engine would fall apart at its blanks.
bool writable(const hop_t& row) { return row.kind != row_kind::message; }

void put_row(std::string& out, const hop_t& row) {
    put(out, row.colour);
    switch (row.kind) {
    case row_kind::done: put(out, done_text); return;
    case row_kind::timeout: put(out, timed_out_text); return;
    case row_kind::message: return; // left out by the caller
    case row_kind::hop: break;
    }
    const std::string name = row_name_text(row);
    put(out, name);
    if (name == done_text) return; // read back as the message whatever follows
    put(out, row_address_text(row));
    put(out, row_time_text(row));
}

// ---- Reading ----

// One row as the file gives it, kept until its trace has been read whole.
struct file_row {
    row_kind kind = row_kind::hop;
    std::int32_t colour = 0;
    std::string name, address, time;
};

struct file_trace {
    std::string name;
    std::vector<file_row> rows;
};

bool has_control_character(const std::string& token) {
    for (const char c : token) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return true;
    }
    return false;
}

// A decimal number that is the whole token: an optional sign, then digits, within the 32-bit
// range.
std::optional<std::int32_t> whole_number(const std::string& token) {
    std::size_t i = 0;
    bool negative = false;
    if (i < token.size() && (token[i] == '-' || token[i] == '+')) negative = token[i++] == '-';
    if (i == token.size()) return std::nullopt;
    std::int64_t value = 0;
    for (; i < token.size(); ++i) {
        const char c = token[i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > std::int64_t{INT32_MAX} + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// "3ms" (as read back, its leading blanks gone) in microseconds; -1 for any other text.
std::int64_t rtt_of(const std::string& time) {
    std::int64_t ms = 0;
    std::size_t i = 0;
    for (; i < time.size() && time[i] >= '0' && time[i] <= '9' && ms <= INT32_MAX; ++i) ms = ms * 10 + (time[i] - '0');
    if (i == 0 || time.compare(i, std::string::npos, "ms") != 0 || ms > INT32_MAX) return -1;
    return ms * 1000;
}

class trace_reader {
public:
    trace_reader(const char* data, std::size_t size) : in_(data, size) {}

    // The next token, or false when the text has ended or the token is not one a trace file
    // may hold.
    bool token(std::string& out) {
        const std::size_t length = in_.read_token(out, trace_token_max);
        return length > 0 && length <= trace_token_max && !has_control_character(out);
    }

    bool number(std::int32_t& out) {
        if (!token(word_)) return false;
        const std::optional<std::int32_t> n = whole_number(word_);
        if (!n) return false;
        out = *n;
        return true;
    }

    bool count(std::int32_t& out) { return number(out) && out >= 0; }

    bool row(file_row& out) {
        if (!number(out.colour) || !token(out.name)) return false;
        if (out.name == done_text) {
            out.kind = row_kind::done;
            return true;
        }
        if (out.name == "Timed") {
            // "out." and "Retrying...", taken as they come.
            if (!token(word_) || !token(word_)) return false;
            out.kind = row_kind::timeout;
            out.name = timed_out_text;
            return true;
        }
        out.kind = row_kind::hop;
        return token(out.address) && token(out.time);
    }

    bool trace(file_trace& out) {
        std::int32_t rows = 0;
        if (!token(out.name) || !count(rows)) return false;
        // The count is not trusted for a reservation: the rows are taken as they are read.
        for (std::int32_t i = 0; i < rows; ++i) {
            file_row row;
            if (!this->row(row)) return false;
            out.rows.push_back(std::move(row));
        }
        return true;
    }

private:
    text_scanner in_;
    std::string word_;
};

} // namespace

// A trace read whole, its hops made and located, ready to be added.
struct read_trace {
    std::string name;
    std::vector<file_row> messages; // the message rows, by their place among the rows
    std::vector<hop_t> hops;
    std::vector<std::optional<map_position>> positions;
    std::vector<bool> is_hop; // the rows in order: a hop or the next message
};

struct located_traces::impl {
    std::vector<read_trace> traces;
    std::size_t added = 0; // traces already in the store
};

namespace {

hop_t make_hop(file_row& row) {
    hop_t hop;
    hop.kind = row_kind::hop;
    hop.colour = row.colour;
    hop.rtt_us = rtt_of(row.time);
    // The address token as written: dotted IPv4, or IPv6 text. Anything else (a file of
    // another program's) keeps its text, shown as it stands, with no address of its own.
    in_addr address{};
    if (::inet_pton(AF_INET, row.address.c_str(), &address) == 1)
        hop.address = ip_address::from_network_order(address.s_addr);
    else if (const std::optional<ip_address> v6 = parse_ip6_address(row.address))
        hop.address = *v6;
    hop.name = std::move(row.name);
    hop.from_file = file_hop_texts{std::move(row.address), std::move(row.time)};
    return hop;
}

// The trace as the store takes it; false for one without a hop, for which the store would keep
// no chain: nothing is added of it.
bool prepare(file_trace& trace, read_trace& out) {
    out.name = std::move(trace.name);
    for (auto& row : trace.rows) {
        const bool hop = row.kind == row_kind::hop;
        out.is_hop.push_back(hop);
        if (hop)
            out.hops.push_back(make_hop(row));
        else
            out.messages.push_back(std::move(row));
    }
    out.positions.resize(out.hops.size());
    return !out.hops.empty();
}

// Locates every hop of `traces`, `at_once` at a time, counting them into `progress`. Each
// locating thread's look-ups stop when the progress is cancelled.
void locate_all(trace_store& store, std::vector<read_trace>& traces, int at_once, trace_read_progress* progress) {
    std::vector<std::pair<std::size_t, std::size_t>> work; // (trace, hop)
    for (std::size_t t = 0; t < traces.size(); ++t)
        for (std::size_t h = 0; h < traces[t].hops.size(); ++h) work.emplace_back(t, h);
    if (progress != nullptr) progress->hops = static_cast<int>(work.size());
    std::atomic<std::size_t> next{0};
    const auto locate = [&] {
        std::optional<stop_scope> cancel;
        if (progress != nullptr) cancel.emplace(progress->cancel);
        for (std::size_t i = next++; i < work.size(); i = next++) {
            read_trace& trace = traces[work[i].first];
            trace.positions[work[i].second] = store.locate_hop(trace.hops[work[i].second]);
            if (progress != nullptr) ++progress->located;
        }
    };
    std::vector<std::thread> threads;
    const std::size_t wanted = std::min<std::size_t>(static_cast<std::size_t>(std::max(at_once, 1)), work.size());
    for (std::size_t i = 1; i < wanted; ++i) {
        try {
            threads.emplace_back(locate);
        } catch (const std::system_error&) {
            break; // the threads there are share the work
        }
    }
    locate();
    for (std::thread& thread : threads) thread.join();
}

void add_to_store(trace_store& store, read_trace& trace) {
    store.append_trace_name(trace.name);
    store.begin_trace_build();
    std::size_t hop = 0, message = 0;
    for (const bool is_hop : trace.is_hop) {
        if (!is_hop) {
            const file_row& row = trace.messages[message++];
            store.add_message(row.name, row.colour, row.kind);
            continue;
        }
        store.add_located_hop(std::move(trace.hops[hop]), trace.positions[hop], false);
        ++hop;
    }
}

// ---- Replacing a file ----

bool write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The file a save replaces: the target of a symbolic link, so the link stays a link.
std::string replaced_path(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* target = ::realpath(path.c_str(), nullptr)) {
            std::string resolved(target);
            std::free(target);
            return resolved;
        }
    }
    return path;
}

// Creates a new file beside `path` that no one else has opened: its descriptor, and its name
// in `name`; -1 when none can be made. The mode given lets the umask apply as for any new file.
int create_temporary(const std::string& path, std::string& name) {
    static std::atomic<unsigned> serial{0};
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".tmp-%ld-%u", static_cast<long>(::getpid()), serial.fetch_add(1));
        name = folder + "." + base + suffix;
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) return fd;
        if (errno != EEXIST) return -1;
    }
    return -1;
}

// The process number in `name` when it is the name create_temporary gives a temporary of
// the file called `base`: "." base ".tmp-" PID "-" SERIAL.
std::optional<long> temporary_owner(std::string_view name, const std::string& base) {
    const std::string prefix = "." + base + ".tmp-";
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return std::nullopt;
    name.remove_prefix(prefix.size());
    const std::size_t dash = name.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == name.size() || dash > 9) return std::nullopt;
    long pid = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (i == dash) continue;
        if (name[i] < '0' || name[i] > '9') return std::nullopt;
        if (i < dash) pid = pid * 10 + (name[i] - '0');
    }
    return pid;
}

// Removes the temporaries of the file at `path` that a save cut short left behind: those of a
// process that no longer runs, and only regular files of this user's own. A process that
// still runs may be saving the same file now; its temporary is left alone.
void sweep_temporaries(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    const int fd = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        const std::optional<long> owner = temporary_owner(e->d_name, base);
        if (!owner || *owner <= 0 || *owner == ::getpid()) continue;
        if (::kill(static_cast<pid_t>(*owner), 0) == 0 || errno != ESRCH) continue; // it still runs
        struct stat st {};
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        ::unlinkat(fd, e->d_name, 0);
    }
    ::closedir(dir);
}

void sync_folder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd); // the rename is then on the disk too; a folder that cannot be synced changes nothing
    ::close(fd);
}

trace_file_status replace_file(const std::string& given_path, const std::string& text) {
    const std::string path = replaced_path(given_path);
    // A file its owner made read-only is refused, as writing it in place would be, rather
    // than replaced by the rename.
    if (::faccessat(AT_FDCWD, path.c_str(), F_OK, AT_EACCESS) == 0 &&
        ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
        return trace_file_status::cannot_write;
    sweep_temporaries(path);
    std::string temporary;
    const int fd = create_temporary(path, temporary);
    if (fd < 0) return trace_file_status::cannot_write;

    struct stat old {};
    if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        // The new file keeps the old one's owner (where allowed) and permissions.
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
            // Not allowed to give it away: the file becomes the writer's own.
        }
        ::fchmod(fd, old.st_mode & 07777);
    }
    bool written = write_all(fd, text) && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    if (written && ::rename(temporary.c_str(), path.c_str()) == 0) {
        sync_folder(path);
        return trace_file_status::ok;
    }
    ::unlink(temporary.c_str());
    return trace_file_status::cannot_write;
}

} // namespace

std::string format_trace_file(const std::vector<trace_entry>& entries) {
    std::string out;
    std::int32_t traces = 0;
    for (const auto& entry : entries) traces += entry.chain != nullptr;
    put(out, traces);
    for (const auto& entry : entries) {
        if (!entry.chain) continue;
        std::int32_t rows = 0;
        for (const hop_t* row = entry.chain.get(); row != nullptr; row = row->next.get()) rows += writable(*row);
        put(out, entry.name);
        put(out, rows);
        for (const hop_t* row = entry.chain.get(); row != nullptr; row = row->next.get())
            if (writable(*row)) put_row(out, *row);
    }
    return out;
}

located_traces::located_traces() : impl_(std::make_unique<impl>()) {}
located_traces::~located_traces() = default;
located_traces::located_traces(located_traces&&) noexcept = default;
located_traces& located_traces::operator=(located_traces&&) noexcept = default;

std::size_t located_traces::left() const { return impl_->traces.size() - impl_->added; }

bool located_traces::add_to(trace_store& store, std::chrono::steady_clock::duration budget) {
    const auto started = std::chrono::steady_clock::now();
    while (impl_->added < impl_->traces.size()) {
        add_to_store(store, impl_->traces[impl_->added]);
        // Its hops have gone to the store; what is left of it goes now.
        impl_->traces[impl_->added++] = read_trace{};
        if (std::chrono::steady_clock::now() - started >= budget) break;
    }
    return left() == 0;
}

trace_file_status locate_trace_text(trace_store& store, const char* data, std::size_t size,
                                    const trace_read_options& options, located_traces& out) {
    out = located_traces{};
    if (!options.store_held && store.writing()) return trace_file_status::busy;
    trace_reader reader(data, size);
    std::vector<read_trace>& traces = out.impl_->traces;
    trace_file_status status = trace_file_status::ok;
    std::int32_t count = 0;
    if (!reader.count(count)) status = trace_file_status::damaged;
    for (std::int32_t i = 0; i < count && status == trace_file_status::ok; ++i) {
        file_trace trace;
        if (!reader.trace(trace)) {
            status = trace_file_status::damaged;
            break;
        }
        read_trace prepared;
        if (prepare(trace, prepared)) traces.push_back(std::move(prepared));
    }
    locate_all(store, traces, options.lookups_at_once, options.progress);
    return status;
}

trace_file_status locate_trace_file(trace_store& store, const std::string& path, const trace_read_options& options,
                                    located_traces& out) {
    out = located_traces{};
    if (!options.store_held && store.writing()) return trace_file_status::busy;
    byte_buffer bytes;
    switch (read_file_bytes(path, trace_file_limit, bytes)) {
    case file_status::ok: break;
    case file_status::too_large: return trace_file_status::too_large;
    case file_status::missing:
    case file_status::not_regular:
    case file_status::unreadable: return trace_file_status::cannot_open;
    }
    return locate_trace_text(store, reinterpret_cast<const char*>(bytes.data()), bytes.size(), options, out);
}

trace_file_status read_trace_text(trace_store& store, const char* data, std::size_t size,
                                  const trace_read_options& options) {
    located_traces traces;
    const trace_file_status status = locate_trace_text(store, data, size, options, traces);
    traces.add_to(store, std::chrono::steady_clock::duration::max());
    return status;
}

trace_file_status read_trace_file(trace_store& store, const std::string& path, const trace_read_options& options) {
    located_traces traces;
    const trace_file_status status = locate_trace_file(store, path, options, traces);
    traces.add_to(store, std::chrono::steady_clock::duration::max());
    return status;
}

trace_file_status replace_file_text(const std::string& path, const std::string& text) {
    return replace_file(path, text);
}

trace_file_status write_trace_file(const trace_store& store, const std::string& path) {
    std::string text;
    if (!store.visit_entries([&](const std::vector<trace_entry>& entries) { text = format_trace_file(entries); }))
        return trace_file_status::busy;
    return replace_file(path, text);
}

std::string trace_file_message(trace_file_status status, std::string_view title) {
    switch (status) {
    case trace_file_status::ok: return {};
    case trace_file_status::cannot_open:
    case trace_file_status::too_large:
    case trace_file_status::damaged: return "Can't read file " + std::string(title);
    case trace_file_status::cannot_write: return "Can't write to file " + std::string(title);
    case trace_file_status::busy: return "Trace currently running";
    }
    return {};
}

} // namespace hop
