#include <gtest/gtest.h>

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
    EXPECT_EQ(names->resolve("203.0.113.2"), test::ip("203.0.113.2"));
    EXPECT_EQ(names->resolve(""), std::nullopt);
    EXPECT_EQ(names->resolve(std::string("127.0.0.1\0.evil", 15)), std::nullopt);
    // IPv6 text has no IPv4 address.
    EXPECT_EQ(names->resolve("::1"), std::nullopt);
}

} // namespace
} // namespace hop
