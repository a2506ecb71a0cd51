#include "platform/linux/system_name_service.h"

#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstring>
#include <string>

#include "platform/stop_scope.h"

namespace hop {

namespace {

ip_address address_of(const sockaddr_in6& in6) {
    std::array<std::uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), &in6.sin6_addr, bytes.size());
    return ip_address::from_bytes(bytes);
}

// The first address of `host` in `family` (AF_INET, AF_INET6 or AF_UNSPEC for the system's
// order of preference).
std::optional<resolved_host> first_address(const std::string& host, int family) {
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_DGRAM; // one entry per address instead of one per socket type
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return std::nullopt;
    std::optional<resolved_host> address;
    for (const addrinfo* a = found; a != nullptr && !address; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
            sockaddr_in in;
            std::memcpy(&in, a->ai_addr, sizeof in);
            address = resolved_host{ip_address::from_network_order(in.sin_addr.s_addr), 0};
        } else if (a->ai_family == AF_INET6 && a->ai_addrlen >= sizeof(sockaddr_in6)) {
            sockaddr_in6 in6;
            std::memcpy(&in6, a->ai_addr, sizeof in6);
            address = resolved_host{address_of(in6), in6.sin6_scope_id};
        }
    }
    freeaddrinfo(found);
    return address;
}

// The interface a zone names: its index in decimal, or an interface's name.
std::optional<std::uint32_t> zone_index(const std::string& zone) {
    if (zone.empty()) return 0u;
    if (zone.find_first_not_of("0123456789") == std::string::npos) {
        if (zone.size() > 10) return std::nullopt;
        const unsigned long long index = std::stoull(zone);
        if (index == 0 || index > 0xffffffffull) return std::nullopt;
        return static_cast<std::uint32_t>(index);
    }
    const unsigned index = if_nametoindex(zone.c_str());
    if (index == 0) return std::nullopt;
    return index;
}

std::optional<resolved_host> resolve_host(const std::string& host, family_choice family) {
    // An IPv6 literal is traced as IPv6 whatever the choice, brackets and zone included,
    // which getaddrinfo would not all take.
    if (const std::optional<ip6_literal> literal = parse_ip6_literal(host)) {
        const std::optional<std::uint32_t> scope = zone_index(literal->zone);
        if (!scope) return std::nullopt;
        return resolved_host{literal->address, *scope};
    }
    // No name holds a colon: a malformed literal is no name for the resolver to look up (it
    // would take a zone on a global address, which the literal's rules refuse).
    if (host.find(':') != std::string::npos) return std::nullopt;
    // So is a dotted IPv4 address.
    if (family == family_choice::ipv6)
        if (const std::optional<ip_address> v4 = parse_ip_address(host)) return resolved_host{*v4, 0};
    switch (family) {
    case family_choice::ipv4: return first_address(host, AF_INET);
    case family_choice::ipv6: return first_address(host, AF_INET6);
    case family_choice::automatic: return first_address(host, AF_UNSPEC);
    }
    return std::nullopt;
}

std::optional<std::string> name_of(const ip_address& address) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (address.is_v6()) {
        sockaddr_in6 in6{};
        in6.sin6_family = AF_INET6;
        const std::array<std::uint8_t, 16> bytes = address.bytes();
        std::memcpy(&in6.sin6_addr, bytes.data(), bytes.size());
        std::memcpy(&storage, &in6, sizeof in6);
        length = sizeof in6;
    } else {
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_addr.s_addr = address.network_order();
        std::memcpy(&storage, &in, sizeof in);
        length = sizeof in;
    }
    std::array<char, NI_MAXHOST> host{};
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&storage), length, host.data(), host.size(), nullptr, 0,
                    NI_NAMEREQD) != 0)
        return std::nullopt;
    host.back() = '\0';
    // Returned as given: whoever shows or stores the name decides whether it can stand.
    return std::string(host.data());
}

// getaddrinfo and getnameinfo cannot be interrupted; on a thread that can be stopped they
// run where they can be given up on (run_abandonable).
class system_name_service final : public name_service {
public:
    std::optional<resolved_host> resolve(const std::string& host, family_choice family) override {
        if (host.empty() || host.find('\0') != std::string::npos) return std::nullopt;
        return run_abandonable([host, family] { return resolve_host(host, family); }).value_or(std::nullopt);
    }

    std::optional<std::string> reverse_name(const ip_address& address) override {
        return run_abandonable([address] { return name_of(address); }).value_or(std::nullopt);
    }
};

} // namespace

std::unique_ptr<name_service> make_system_name_service() { return std::make_unique<system_name_service>(); }

} // namespace hop
