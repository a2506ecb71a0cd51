/*
 * Checks how the name service turns typed text into an address with an interface index, and
 * addresses back into names. Numeric text goes through resolve with fixed expected results,
 * including forms that must be refused. Reverse lookups have no fixed answer, so the test asks
 * getnameinfo itself and expects the service to agree.
 */
#include <gtest/gtest.h>
#include <net/if.h>
#include <netdb.h>

#include <string>

#include "packet_builder.h"
#include "platform/linux/system_name_service.h"

namespace hop {
namespace {

TEST(Dotted, WritesTheFourOctetsInWireOrder) {
    for (const char* text : {"0.0.0.0", "192.0.2.1", "255.255.255.255", "10.200.3.40"})
        EXPECT_EQ(dotted(test::ip(text)), text);
}

TEST(SystemNameService, ResolvesDottedTextWithoutAskingAnyone) {
    auto names = make_system_name_service();
    EXPECT_EQ(names->resolve("203.0.113.2"), (resolved_host{test::as_ip(test::ip("203.0.113.2")), 0}));
    EXPECT_EQ(names->resolve(""), std::nullopt);
    EXPECT_EQ(names->resolve(std::string("127.0.0.1\0.evil", 15)), std::nullopt);
}

// An address typed as such is traced in its own family whatever the choice; the choice is
// for names. A zone names the interface a link-local address is reached through.
TEST(SystemNameService, TakesAnAddressInItsOwnFamilyWhateverTheChoice) {
    auto names = make_system_name_service();
    const ip_address v4 = test::as_ip(test::ip("203.0.113.2"));
    const ip_address v6 = *parse_ip6_address("2001:db8::7");
    const ip_address link = *parse_ip6_address("fe80::1");
    struct resolve_case {
        const char* typed;
        family_choice family;
        std::optional<resolved_host> expected;
    };
    // Brackets must come in pairs and are stripped, and a zone may be an index or an interface
    // name. The index is the second member of the result, 0 without a zone. The index of "lo" is
    // looked up rather than written down, so the case does not depend on its number.
    const resolve_case cases[] = {
        {"203.0.113.2", family_choice::ipv6, resolved_host{v4, 0}},
        {"203.0.113.2", family_choice::automatic, resolved_host{v4, 0}},
        {"2001:db8::7", family_choice::ipv4, resolved_host{v6, 0}},
        {"2001:DB8:0:0::7", family_choice::ipv6, resolved_host{v6, 0}},
        {"[2001:db8::7]", family_choice::automatic, resolved_host{v6, 0}},
        {"fe80::1%1", family_choice::ipv4, resolved_host{link, 1}},
        {"[fe80::1%lo]", family_choice::ipv6, resolved_host{link, if_nametoindex("lo")}},
        // A zone that names no interface, and one on a global address.
        {"fe80::1%hsnosuch0", family_choice::ipv6, std::nullopt},
        {"2001:db8::7%1", family_choice::ipv6, std::nullopt},
        {"[2001:db8::7", family_choice::ipv6, std::nullopt},
    };
    for (const resolve_case& c : cases) EXPECT_EQ(names->resolve(c.typed, c.family), c.expected) << c.typed;
}

TEST(SystemNameService, ReverseNamesOfBothFamiliesComeFromTheSystem) {
    auto names = make_system_name_service();
    // /etc/hosts names the loopback addresses on this system; compare with getnameinfo's own answer.
    for (const char* text : {"127.0.0.1", "::1"}) {
        // Telling the families apart by the first character works for these two texts; an IPv6
        // text that starts with a digit would take the wrong branch.
        const ip_address address = text[0] == ':' ? *parse_ip6_address(text) : test::as_ip(test::ip(text));
        sockaddr_storage storage{};
        socklen_t length = 0;
        if (address.is_v6()) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
            in6->sin6_family = AF_INET6;
            inet_pton(AF_INET6, text, &in6->sin6_addr);
            length = sizeof *in6;
        } else {
            auto* in = reinterpret_cast<sockaddr_in*>(&storage);
            in->sin_family = AF_INET;
            inet_pton(AF_INET, text, &in->sin_addr);
            length = sizeof *in;
        }
        char host[NI_MAXHOST];
        // NI_NAMEREQD makes the call fail when there is no name instead of writing the numeric
        // address. `host` is then not read, and the service is expected to return nothing as well.
        const bool named = getnameinfo(reinterpret_cast<const sockaddr*>(&storage), length, host, sizeof host, nullptr,
                                       0, NI_NAMEREQD) == 0;
        EXPECT_EQ(names->reverse_name(address), named ? std::optional<std::string>(host) : std::nullopt) << text;
    }
}

} // namespace
} // namespace hop
