// Location table at scale: a networks cache of 1,000,000 records (random two-, three- and
// four-part prefixes) and a hosts cache of 100,000, loaded from files and then asked for
// 10,000,000 random addresses. Prints the figures next to their goals.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "location/cache_readers.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t0) {
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

// The second field of statm is the number of resident pages, so 25,600 pages of 4,096 bytes come
// out as 100. If the file can't be opened or parsed the page count stays or becomes 0, and so does
// the result.
double rss_mb() {
    long pages_total = 0, pages_resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages_total, &pages_resident) != 2) pages_resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(pages_resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Degrees run from 0 to max_degrees - 1, so adding minutes and seconds never takes the value past
// the limit. Half of the results leave out the seconds, which gives the readers both forms: "51
// 30N" and "51 30 12N".
std::string coordinate(std::mt19937& rng, int max_degrees, char positive, char negative) {
    std::uniform_int_distribution<int> deg(0, max_degrees - 1), min(0, 59), sec(0, 59), coin(0, 1);
    char buf[32];
    int n = std::snprintf(buf, sizeof buf, "%d %d", deg(rng), min(rng));
    if (coin(rng)) n += std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), " %d", sec(rng));
    // The hemisphere letter overwrites the terminating NUL that snprintf left at buf[n], so the
    // string is built from an explicit length of n + 1.
    buf[n] = coin(rng) ? positive : negative;
    return std::string(buf, static_cast<std::size_t>(n) + 1);
}

// A failed open or a short write ends the whole program with status 1, so no figure is taken from
// an incomplete cache file.
void write_file(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size()) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    std::fclose(f);
}

// Reads the whole file with one fread into a buffer of the file's size. Allocating and
// zero-filling that buffer counts towards the time main measures. A file that can't be opened
// gives 0.
std::size_t read_bytes(const std::string& path) {
    std::size_t total = 0;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return 0;
    std::string buf;
    buf.resize(std::filesystem::file_size(path));
    total = std::fread(buf.data(), 1, buf.size(), f);
    std::fclose(f);
    return total;
}

// This is a high-water mark that doesn't fall when memory is released, so a caller interested in
// growth has to take a reading beforehand and subtract it.
double peak_rss_mb() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // KiB on Linux
}

// In a child process: how far loading the two files grows the resident memory, at its peak
// and once loaded. The peak is the figure that counts against the files' size: a reader that
// held the whole file would add it to the table.
void measure_load_memory(const std::string& hosts, const std::string& networks, double& peak_mb, double& table_mb) {
    // The pipe carries two doubles, peak growth first and then the growth still held. The child's
    // table disappears with the child, so it isn't part of the parent's own measurement later in
    // main.
    int fds[2];
    if (::pipe(fds) != 0) return;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const double before = rss_mb();
        // Peak so far: what the child inherited and touched. The table's growth is then the
        // peak's growth, as long as loading takes the peak above everything before it.
        const double peak_before = peak_rss_mb();
        // Never deleted, because the table must still be resident when the figures are taken; the
        // process ends right after sending them.
        auto* table = new hop::location_table;
        hop::silent_load_progress ui;
        hop::load_hosts_cache(*table, hosts, ui);
        hop::load_networks_cache(*table, networks, ui);
        // The two starting readings come from different kernel counters, so the larger one is the
        // base for the peak. With before = 120, peak_before = 118 and a final peak of 400, the
        // growth is 280.
        const double figures[2] = {peak_rss_mb() - (peak_before > before ? peak_before : before), rss_mb() - before};
        // Sixteen bytes are few enough for a pipe to take in one piece, so the parent's single
        // read gets both figures. _exit skips the stdio flush, so output buffered before the fork
        // isn't printed a second time.
        const ssize_t n = ::write(fds[1], figures, sizeof figures);
        ::_exit(n == sizeof figures ? 0 : 1);
    }
    ::close(fds[1]);
    double figures[2] = {0, 0};
    // Blocks until the child has written or its end of the pipe is closed. The parent must have
    // closed its own write end first, or a child that died early would leave this read waiting for
    // ever. Anything but a full pair counts as 0 and 0.
    if (::read(fds[0], figures, sizeof figures) != sizeof figures) figures[0] = figures[1] = 0;
    ::close(fds[0]);
    // Waiting for the child to finish also keeps its work from overlapping with the timed load in
    // main.
    int status = 0;
    ::waitpid(pid, &status, 0);
    peak_mb = figures[0];
    table_mb = figures[1];
}

// `below` picks the direction of the goal: strictly under it, or at least equal to it. A load of
// 1.5 s against 2.0 gives ratio 0.750 and is met; 12 M/s against 10 gives 1.200 and is met too.
void report(const char* what, double value, const char* unit, double goal, bool below) {
    const double ratio = value / goal;
    std::printf("%-34s %12.3f %-10s goal %s %g  ratio %.3f  %s\n", what, value, unit, below ? "<" : ">=", goal, ratio,
                (below ? value < goal : value >= goal) ? "met" : "NOT MET");
}

} // namespace

int main() {
    // The fixed seed makes repeated runs of the same build work on the same records and addresses.
    std::mt19937 rng(20261222);
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("hop_bench_location_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string networks = (dir / "networks.cache").string(), hosts = (dir / "hosts.cache").string();

    std::uniform_int_distribution<int> octet(0, 255), parts(2, 4);
    {
        // The file texts live only in this block, so they are destroyed before any memory or load
        // figure is taken.
        std::string text;
        text.reserve(40u * 1000000u);
        for (int i = 0; i < 1000000; ++i) {
            const int n = parts(rng);
            char prefix[20];
            int len = std::snprintf(prefix, sizeof prefix, "%d", octet(rng));
            for (int k = 1; k < n; ++k)
                len += std::snprintf(prefix + len, sizeof prefix - static_cast<std::size_t>(len), ".%d", octet(rng));
            // Gives lines such as "10.20 51 30N 0 7 12W net42". Prefixes are drawn independently
            // and may repeat, which is why the summary prints the number of distinct ones from the
            // table.
            text.append(prefix).append(" ").append(coordinate(rng, 90, 'N', 'S')).append(" ");
            text.append(coordinate(rng, 180, 'E', 'W')).append(" net").append(std::to_string(i)).append("\n");
        }
        write_file(networks, text);
        std::string htext;
        for (int i = 0; i < 100000; ++i) {
            char address[20];
            std::snprintf(address, sizeof address, "%d.%d.%d.%d", octet(rng), octet(rng), octet(rng), octet(rng));
            htext.append(address).append(" host").append(std::to_string(i)).append(".example ");
            htext.append(coordinate(rng, 90, 'N', 'S')).append(" ").append(coordinate(rng, 180, 'E', 'W')).append("\n");
        }
        write_file(hosts, htext);
    }
    const auto file_bytes = std::filesystem::file_size(networks) + std::filesystem::file_size(hosts);

    // Reading the same bytes, twice, the second run timed (the files are in the page cache).
    read_bytes(networks);
    read_bytes(hosts);
    auto t0 = clock_type::now();
    const std::size_t got = read_bytes(networks) + read_bytes(hosts);
    const double read_s = seconds_since(t0);

    double peak_mb = 0, child_table_mb = 0;
    measure_load_memory(hosts, networks, peak_mb, child_table_mb);

    const double rss_before = rss_mb();
    auto* table = new hop::location_table;
    hop::silent_load_progress ui;
    t0 = clock_type::now();
    hop::load_hosts_cache(*table, hosts, ui);
    hop::load_networks_cache(*table, networks, ui);
    const double load_s = seconds_since(t0);
    // Taken before the address buffers below are allocated, as their 170,000,000 bytes would
    // otherwise be counted as table memory.
    const double table_mb = rss_mb() - rss_before;

    // 10,000,000 random addresses as text, made before the clock starts.
    constexpr std::size_t lookups = 10000000;
    std::vector<char> texts(lookups * 16);
    std::vector<std::uint8_t> lengths(lookups);
    for (std::size_t i = 0; i < lookups; ++i) {
        const int n = std::snprintf(&texts[i * 16], 16, "%d.%d.%d.%d", octet(rng), octet(rng), octet(rng), octet(rng));
        lengths[i] = static_cast<std::uint8_t>(n);
    }
    // The count is printed at the end, so the compiler can't drop the look-ups as unused work.
    std::size_t found = 0;
    t0 = clock_type::now();
    for (std::size_t i = 0; i < lookups; ++i)
        if (table->find_entry(std::string_view(&texts[i * 16], lengths[i])) != nullptr) ++found;
    const double lookup_s = seconds_since(t0);

    std::printf("files: %zu bytes (read %zu), %zu distinct prefixes in the table, %zu of %zu lookups found\n",
                static_cast<std::size_t>(file_bytes), got, table->size(), found, lookups);
    report("load hosts + networks", load_s, "s", 2.0, true);
    std::printf("%-34s %12.3f %-10s load time / read time %.1f\n", "read the same bytes", read_s, "s", load_s / read_s);
    report("lookups per second (one core)", static_cast<double>(lookups) / lookup_s / 1e6, "M/s", 10.0, false);
    report("table memory (RSS growth)", table_mb, "MB", 200.0, true);
    std::printf("%-34s %12.3f %-10s held once loaded %.3f MB; files %.3f MB\n", "peak RSS growth while loading",
                peak_mb, "MB", child_table_mb, static_cast<double>(file_bytes) / (1024.0 * 1024.0));

    delete table;
    std::filesystem::remove_all(dir);
    return 0;
}
