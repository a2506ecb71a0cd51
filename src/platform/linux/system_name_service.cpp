#include "platform/linux/system_name_service.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstring>

#include "platform/stop_scope.h"

namespace hop {

namespace {

std::optional<std::uint32_t> first_ipv4_address(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM; // one entry per address instead of one per socket type
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return std::nullopt;
    std::optional<std::uint32_t> address;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
            sockaddr_in in;
            std::memcpy(&in, a->ai_addr, sizeof in);
            address = in.sin_addr.s_addr;
            break;
        }
    }
    freeaddrinfo(found);
    return address;
}

std::optional<std::string> name_of(std::uint32_t address) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = address;
    std::array<char, NI_MAXHOST> host{};
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&in), sizeof in, host.data(), host.size(), nullptr, 0,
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
    std::optional<std::uint32_t> resolve(const std::string& host) override {
        if (host.empty() || host.find('\0') != std::string::npos) return std::nullopt;
        return run_abandonable([host] { return first_ipv4_address(host); }).value_or(std::nullopt);
    }

    std::optional<std::string> reverse_name(std::uint32_t address) override {
        return run_abandonable([address] { return name_of(address); }).value_or(std::nullopt);
    }
};

} // namespace

std::unique_ptr<name_service> make_system_name_service() { return std::make_unique<system_name_service>(); }

} // namespace hop
