// GeoIP look-ups and the start-up cost of the GeoIP and AS sources.
//   bench_geoip DB.mmdb [AS.table]
// Look-ups: 1,000,000 random IPv4 addresses through geoip_lookup, and in the same run through
// libmaxminddb directly, as mmdblookup calls it (MMDB_lookup_string and the whole entry's data
// list) and with only the fields we read (MMDB_lookup_sockaddr and MMDB_aget_value); the
// positions must agree. Start-up: this program started again with nothing, with both sources
// made (opened at their first look-up, as the program makes them), and with both opened and
// asked once; the median of 41 starts each, interleaved, and their ratios.

#include <arpa/inet.h>
#include <maxminddb.h>
#include <netinet/in.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "asn/as_source.h"
#include "geoip/geoip_database.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t0) {
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

// The child's part of the start-up measure: returns its exit status.
int start_mode(const std::string& mode, const std::string& db, const std::string& table) {
    if (mode == "none") return 0;
    const auto quiet = [](const std::string&) {};
    hop::geoip_source geoip(db, quiet);
    hop::as_source as(table, quiet);
    if (mode == "lazy") return 0;
    const hop::ip_address a = hop::ip_address::from_octets(8, 8, 8, 8);
    const bool placed = geoip.geoip_lookup(a).has_value();
    const bool known = as.as_of(a).has_value();
    return placed && known ? 0 : 3;
}

double start_once(const char* self, const char* mode, const std::string& db, const std::string& table) {
    const auto t0 = clock_type::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execl(self, self, "--start", mode, db.c_str(), table.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double s = seconds_since(t0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "start %s failed\n", mode);
        std::exit(1);
    }
    return s;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--start") return start_mode(argv[2], argv[3], argv[4]);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_geoip DB.mmdb [AS.table]\n");
        return 2;
    }
    const std::string db_path = argv[1];
    const std::string table_path = argc > 2 ? argv[2] : "";

    hop::geoip_database db;
    if (const std::string e = db.open(db_path); !e.empty()) {
        std::fprintf(stderr, "%s\n", e.c_str());
        return 1;
    }
    MMDB_s raw{};
    if (MMDB_open(db_path.c_str(), MMDB_MODE_MMAP, &raw) != MMDB_SUCCESS) return 1;

    constexpr std::size_t n = 1000000;
    std::mt19937 rng(42);
    std::vector<std::uint32_t> addresses(n);
    for (std::uint32_t& a : addresses) a = static_cast<std::uint32_t>(rng());
    std::vector<std::string> texts(n);
    for (std::size_t i = 0; i < n; ++i) {
        in_addr ia{htonl(addresses[i])};
        char t[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &ia, t, sizeof t);
        texts[i] = t;
    }

    for (int round = 0; round < 2; ++round) { // the first round warms the mapped pages
        std::vector<double> ours_lat(n, NAN);
        std::size_t found = 0;
        const auto t_ours = clock_type::now();
        for (std::size_t i = 0; i < n; ++i) {
            const hop::ip_address a = hop::ip_address::from_octets(
                static_cast<std::uint8_t>(addresses[i] >> 24), static_cast<std::uint8_t>(addresses[i] >> 16),
                static_cast<std::uint8_t>(addresses[i] >> 8), static_cast<std::uint8_t>(addresses[i]));
            if (const auto p = db.geoip_lookup(a)) {
                ours_lat[i] = p->latitude;
                ++found;
            }
        }
        const double ours_s = seconds_since(t_ours);

        // libmaxminddb with the fields geoip_lookup reads from either layout.
        std::size_t agree = 0, raw_found = 0;
        const auto t_fields = clock_type::now();
        for (std::size_t i = 0; i < n; ++i) {
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_addr.s_addr = htonl(addresses[i]);
            int err = 0;
            MMDB_lookup_result_s r = MMDB_lookup_sockaddr(&raw, reinterpret_cast<const sockaddr*>(&sa), &err);
            if (err != MMDB_SUCCESS || !r.found_entry) continue;
            MMDB_entry_data_s lat{}, lon{}, city{}, country{};
            static const char* const p_lat[] = {"latitude", nullptr};
            static const char* const p_lon[] = {"longitude", nullptr};
            static const char* const p_city[] = {"city", nullptr};
            static const char* const p_country[] = {"country_code", nullptr};
            MMDB_aget_value(&r.entry, &lat, p_lat);
            MMDB_aget_value(&r.entry, &lon, p_lon);
            MMDB_aget_value(&r.entry, &city, p_city);
            MMDB_aget_value(&r.entry, &country, p_country);
            if (!lat.has_data) continue;
            ++raw_found;
            const double v = lat.type == MMDB_DATA_TYPE_FLOAT ? static_cast<double>(lat.float_value) : lat.double_value;
            if (v == ours_lat[i]) ++agree;
        }
        const double fields_s = seconds_since(t_fields);

        // libmaxminddb as mmdblookup calls it: the address as text and the whole entry.
        std::size_t listed = 0;
        const auto t_tool = clock_type::now();
        for (std::size_t i = 0; i < n; ++i) {
            int gai = 0, err = 0;
            MMDB_lookup_result_s r = MMDB_lookup_string(&raw, texts[i].c_str(), &gai, &err);
            if (gai != 0 || err != MMDB_SUCCESS || !r.found_entry) continue;
            MMDB_entry_data_list_s* list = nullptr;
            if (MMDB_get_entry_data_list(&r.entry, &list) == MMDB_SUCCESS) ++listed;
            MMDB_free_entry_data_list(list);
        }
        const double tool_s = seconds_since(t_tool);

        if (round == 0) continue;
        std::printf("geoip_lookup: %.2f M/s, %zu of %zu found\n", n / ours_s / 1e6, found, n);
        std::printf("libmaxminddb, the same fields: %.2f M/s, %zu found, %zu with the same latitude\n",
                    n / fields_s / 1e6, raw_found, agree);
        std::printf("libmaxminddb as mmdblookup calls it: %.2f M/s, %zu found\n", n / tool_s / 1e6, listed);
        std::printf("time ratio geoip_lookup / mmdblookup's call: %.2f (goal <= 1.2); / the same fields: %.2f\n",
                    ours_s / tool_s, ours_s / fields_s);
        if (agree != found || raw_found != found) {
            std::fprintf(stderr, "geoip_lookup and libmaxminddb disagree\n");
            return 1;
        }
    }
    MMDB_close(&raw);

    if (table_path.empty()) return 0;
    std::vector<double> none, lazy, eager;
    // The three kinds in a shuffled order, so that none gains from the one run before it.
    const char* const modes[] = {"none", "lazy", "eager"};
    std::vector<double>* const into[] = {&none, &lazy, &eager};
    std::vector<int> order;
    for (int i = 0; i < 41 * 3; ++i) order.push_back(i % 3);
    std::shuffle(order.begin(), order.end(), std::mt19937(1));
    for (const int k : order) into[k]->push_back(start_once(argv[0], modes[k], db_path, table_path));
    const double m_none = median(none), m_lazy = median(lazy), m_eager = median(eager);
    std::printf(
        "start-up, median of 41: without the data %.2f ms; with both sources (opened at the first "
        "look-up) %.2f ms, ratio %.2f (goal <= 1.2); opened and asked once %.2f ms, ratio %.2f\n",
        m_none * 1e3, m_lazy * 1e3, m_lazy / m_none, m_eager * 1e3, m_eager / m_none);
    return 0;
}
