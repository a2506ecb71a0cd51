#pragma once
// DNS location records (RFC 1876): the query through libresolv, the decoding of the answer,
// and the hop-level look-up that turns a record into an entry.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/ip_address.h"
#include "location/location_table.h"
#include "platform/name_service.h"

namespace hop {

// One decoded LOC record.
struct loc_rec {
    std::int32_t version = 0; // RDATA VERSION; only 0 is decoded further
    std::uint32_t ttl = 0;    // TTL of the answer record examined last
    std::int32_t status = 0;  // 0 nothing decoded; 1 decoded; 2 no LOC record of class IN
    double size = 0.0;        // metres
    double horiz_pre = 0.0;   // centimetres
    double vert_pre = 0.0;    // centimetres
    double latitude = 0.0;    // degrees, north positive
    double longitude = 0.0;   // degrees, east positive
    double altitude = 0.0;    // metres above the reference altitude
    std::string name;         // owner name of the answer record examined last, no trailing dot
};

inline constexpr std::size_t loc_answer_size = 8192;
inline constexpr std::size_t loc_name_size = 1024;

// Decodes the answer message of `length` bytes into rec. Every read is checked against
// `length`: a truncated message, a LOC RDLENGTH other than 16, a compression loop or an
// owner name over 1024 characters leaves status 0, and so does a record whose latitude
// decodes past a pole or whose longitude decodes past the date line.
void loc_decode_answer(const unsigned char* message, std::size_t length, loc_rec& rec);

// The dotted name at `offset`, following compression pointers, without the trailing dot;
// none when the name runs out of the message, loops, or grows past 1024 characters.
std::optional<std::string> loc_expand_name(const unsigned char* message, std::size_t length, std::size_t offset);

// Queries the LOC record of `name` (class IN) with a resolver state of its own.
// -1: the resolver could not be initialised, rec is null, the query failed, or a stop
// requested on the calling thread (stop_scope.h) made the call give up on it.
// 0 otherwise, also when no query was sent (empty name, or one beginning with a digit).
// The caller has a record when the result is 0 and rec->status is 1.
int loc_query(const std::string& name, loc_rec* rec);

// Finds a hop's position from the DNS.
class loc_lookup {
public:
    virtual ~loc_lookup() = default;
    // A new entry for the hop at `address` called `name` (prefix_len 4, its name referring
    // to `name`), or none. May fill in an empty name by reverse look-up of the address.
    virtual std::optional<entry_t> get_loc(ip_address address, std::string& name) = 0;
};

// Through the system's resolver configuration. `reverse` names hops that have no name;
// without it such hops get no record.
class dns_loc_lookup final : public loc_lookup {
public:
    explicit dns_loc_lookup(name_service* reverse = nullptr) : reverse_(reverse) {}
    explicit dns_loc_lookup(std::unique_ptr<name_service> reverse)
        : owned_(std::move(reverse)), reverse_(owned_.get()) {}
    std::optional<entry_t> get_loc(ip_address address, std::string& name) override;

private:
    std::unique_ptr<name_service> owned_;
    name_service* reverse_;
};

// The entry get_loc makes from a decoded record for the hop at `address` called `name`; its
// name refers to `name`.
entry_t entry_from_loc(const loc_rec& rec, ip_address address, std::string_view name);

} // namespace hop
