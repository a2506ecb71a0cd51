#include "location/loc_record.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netinet/in.h>
#include <resolv.h>

#include <algorithm>
#include <cstring>

#include "base/byte_order.h"
#include "location/address.h"
#include "map/coordinate.h"
#include "platform/stop_scope.h"

namespace hop {

namespace {

constexpr int loc_type = 29;
constexpr int class_in = 1;
constexpr std::size_t header_size = 12;
constexpr std::size_t loc_rdata_size = 16;
// More pointers than a name of 1024 characters could need: the name loops.
constexpr int max_pointer_jumps = 512;

// Moves pos past the name there: a zero byte ends it, a pointer (top two bits set) ends it
// after its second byte, any other byte n is followed by n label characters.
bool skip_name(const unsigned char* m, std::size_t length, std::size_t& pos) {
    while (pos < length) {
        const unsigned b = m[pos];
        if ((b & 0xC0) == 0xC0) {
            if (length - pos < 2) return false;
            pos += 2;
            return true;
        }
        if (b == 0) {
            pos += 1;
            return true;
        }
        pos += 1 + b;
    }
    return false;
}

// 10^(i - 2) for i = 0..17: the SIZE, HORIZ PRE and VERT PRE exponents.
constexpr double powers_of_ten[] = {1e-2, 1e-1, 1e0, 1e1,  1e2,  1e3,  1e4,  1e5,  1e6,
                                    1e7,  1e8,  1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
double metres(unsigned char b) { return (b >> 4) * powers_of_ten[b & 0x0F]; }
double centimetres(unsigned char b) { return (b >> 4) * powers_of_ten[(b & 0x0F) + 2]; }

// A LOC angle is unsigned thousandths of an arc second with the equator and the prime
// meridian at 2^31, so north and east lie above it and south and west below.
constexpr std::uint32_t loc_angle_origin = 0x80000000u; // 2^31
constexpr double loc_angle_units_per_degree = 3600000.0;
double angle(std::uint32_t raw) {
    return static_cast<std::int32_t>(raw - loc_angle_origin) / loc_angle_units_per_degree;
}

void decode_rdata(const unsigned char* r, loc_rec& rec) {
    rec.version = r[0];
    if (rec.version != 0) return;
    // The raw angles reach about 596 degrees either way; a record past a pole or the date
    // line places nothing and counts as no record.
    const double latitude = angle(read_be32(r + 4)), longitude = angle(read_be32(r + 8));
    if (!on_the_earth(latitude, longitude)) return;
    rec.size = metres(r[1]);
    rec.horiz_pre = centimetres(r[2]);
    rec.vert_pre = centimetres(r[3]);
    rec.latitude = latitude;
    rec.longitude = longitude;
    // Centimetres above a base 100,000 m below the reference.
    const std::uint32_t alt = read_be32(r + 12);
    rec.altitude = alt < 10000000u ? -((10000000u - alt) * 0.01) : (alt - 10000000u) / 100.0;
    rec.status = 1;
}

} // namespace

std::optional<std::string> loc_expand_name(const unsigned char* m, std::size_t length, std::size_t offset) {
    std::string text;
    std::size_t pos = offset;
    int jumps = 0;
    for (;;) {
        if (pos >= length) return std::nullopt;
        const unsigned b = m[pos];
        if ((b & 0xC0) == 0xC0) {
            if (length - pos < 2 || ++jumps > max_pointer_jumps) return std::nullopt;
            pos = read_be16(m + pos) & 0x3FFF;
            continue;
        }
        if (b == 0) break;
        if (length - pos - 1 < b || text.size() + b + 1 > loc_name_size) return std::nullopt;
        text.append(reinterpret_cast<const char*>(m + pos + 1), b);
        text += '.';
        pos += 1 + b;
    }
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

void loc_decode_answer(const unsigned char* m, std::size_t length, loc_rec& rec) {
    rec = loc_rec{};
    if (m == nullptr || length < header_size) return;
    const unsigned questions = read_be16(m + 4);
    const unsigned answers = read_be16(m + 6);
    std::size_t pos = header_size;
    for (unsigned q = 0; q < questions; ++q) {
        if (!skip_name(m, length, pos) || length - pos < 4) return;
        pos += 4; // QTYPE, QCLASS
    }
    if (answers == 0) {
        rec.status = 2;
        return;
    }
    for (unsigned a = 0; a < answers; ++a) {
        std::optional<std::string> owner = loc_expand_name(m, length, pos);
        if (!owner) return;
        rec.name = std::move(*owner);
        if (!skip_name(m, length, pos) || length - pos < 10) return;
        const unsigned type = read_be16(m + pos);
        const unsigned cls = read_be16(m + pos + 2);
        rec.ttl = read_be32(m + pos + 4);
        const std::size_t rdlength = read_be16(m + pos + 8);
        pos += 10;
        if (type == loc_type && cls == class_in) {
            if (rdlength != loc_rdata_size || length - pos < loc_rdata_size) return;
            decode_rdata(m + pos, rec);
            return;
        }
        if (a + 1 == answers) {
            rec.status = 2;
            return;
        }
        if (length - pos < rdlength) return;
        pos += rdlength;
    }
}

namespace {

// The query itself, on whatever thread runs it; `name` has been checked.
int query_loc_record(const std::string& name, loc_rec& rec) {
    // A state of this lookup's own, read afresh from the resolver configuration each time.
    struct __res_state state;
    std::memset(&state, 0, sizeof state);
    state.options = RES_DEFAULT;
    if (res_ninit(&state) == -1) return -1;
    // No resolver debugging output: the debug bit is cleared, and with it the top bit of the
    // options word, which glibc defines no option for, so that no stray debugging switch
    // stays on.
    constexpr unsigned long resolver_debug_high_bit = 0x80000000ul;
    state.options &= ~(static_cast<unsigned long>(RES_DEBUG) | resolver_debug_high_bit);
    state.pfcode = 0;
    for (int i = 0; i < state.nscount && i < MAXNS; ++i) {
        // IPv6 servers keep their own address record; only IPv4 ones are set here.
        if (state.nsaddr_list[i].sin_family == AF_INET) state.nsaddr_list[i].sin_port = htons(53);
    }
    int result = 0;
    unsigned char answer[loc_answer_size];
    const int n = res_nsearch(&state, name.c_str(), class_in, loc_type, answer, sizeof answer);
    if (n < 0) {
        result = -1;
    } else {
        // A reply too long for the buffer reports its full length; only the buffer holds data.
        loc_decode_answer(answer, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof answer), rec);
    }
    res_nclose(&state);
    return result;
}

} // namespace

int loc_query(const std::string& name, loc_rec* rec) {
    if (rec == nullptr) return -1;
    rec->status = 0;
    // Names that begin with a digit, dotted addresses among them, are never looked up.
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return 0;
    if (name.size() >= loc_name_size || name.find('\0') != std::string::npos) return -1;

    // res_nsearch cannot be interrupted: on a thread that can be stopped it runs where it
    // can be given up on, and a query given up on counts as failed.
    struct outcome {
        int result;
        loc_rec rec;
    };
    const std::optional<outcome> got = run_abandonable([name] {
        outcome o{0, loc_rec{}};
        o.result = query_loc_record(name, o.rec);
        return o;
    });
    if (!got) return -1;
    *rec = got->rec;
    return got->result;
}

entry_t entry_from_loc(const loc_rec& rec, ip_address address, std::string_view name) {
    entry_t e;
    const std::array<std::uint8_t, 4> octets = address.octets();
    for (int i = 0; i < 4; ++i) e.octets[i] = octets[i];
    e.prefix_len = 4;
    e.name = name;
    e.latitude = rec.latitude < 0 ? -rec.latitude : rec.latitude;
    std::strcpy(e.lat_hemisphere, rec.latitude < 0 ? south_word : north_word);
    e.longitude = rec.longitude < 0 ? -rec.longitude : rec.longitude;
    std::strcpy(e.lon_hemisphere, rec.longitude < 0 ? west_word : east_word);
    return e;
}

std::optional<entry_t> dns_loc_lookup::get_loc(ip_address address, std::string& name) {
    // The broadcast address names no host.
    if (name.empty() && address != ip_address::from_octets(255, 255, 255, 255) && reverse_ != nullptr) {
        if (std::optional<std::string> found = reverse_->reverse_name(address); found && !found->empty()) name = *found;
    }
    if (name.empty()) return std::nullopt;
    loc_rec rec;
    if (loc_query(name, &rec) != 0 || rec.status != 1) return std::nullopt;
    return entry_from_loc(rec, address, name);
}

} // namespace hop
