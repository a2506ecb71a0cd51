#pragma once
// Forward and reverse host name look-ups (IPv4 only).

#include <cstdint>
#include <optional>
#include <string>

namespace hop {

class name_service {
public:
    virtual ~name_service() = default;
    // The first IPv4 address of `host` (network byte order), or none.
    virtual std::optional<std::uint32_t> resolve(const std::string& host) = 0;
    // The reverse name of `address` (network byte order), or none when there is no name.
    // Both give up and answer none soon after a stop is requested on the calling thread
    // (stop_scope.h).
    virtual std::optional<std::string> reverse_name(std::uint32_t address) = 0;
};

// Dotted-decimal text of an address in network byte order.
std::string dotted(std::uint32_t address);

} // namespace hop
