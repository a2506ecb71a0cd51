#pragma once
// Forward and reverse host name look-ups, IPv4 and IPv6.

#include <cstdint>
#include <optional>
#include <string>

#include "base/ip_address.h"

namespace hop {

// Which family a name is traced in: IPv4 (the default), IPv6, or the first address in the
// system's order of preference (getaddrinfo's, which /etc/gai.conf may change). An address
// typed as such (an IPv4 dotted quad, an IPv6 literal) is traced in its own family whatever
// the choice.
enum class family_choice : std::uint8_t { ipv4, ipv6, automatic };

// A destination as resolved: its address and, for a link-local IPv6 one typed with a zone
// ("fe80::1%eth0"), the interface index the zone names (0 otherwise).
struct resolved_host {
    ip_address address;
    std::uint32_t scope_id = 0;

    friend bool operator==(const resolved_host&, const resolved_host&) = default;
};

class name_service {
public:
    virtual ~name_service() = default;
    // The first address of `host` in the chosen family, or none.
    virtual std::optional<resolved_host> resolve(const std::string& host,
                                                 family_choice family = family_choice::ipv4) = 0;
    // The reverse name of `address` (in-addr.arpa or ip6.arpa), or none when there is no name.
    // Both give up and answer none soon after a stop is requested on the calling thread
    // (stop_scope.h).
    virtual std::optional<std::string> reverse_name(const ip_address& address) = 0;
};

// Dotted-decimal text of an address in network byte order.
std::string dotted(std::uint32_t address);

} // namespace hop
