// Feeds arbitrary bytes, as an ICMP message from its header on, to the reader of the
// extension structure. What it reads must keep to the objects' bounds: labels of 20 bits,
// addresses of 4 or 16 bytes, names of at most 63 bytes.

#include <cstddef>
#include <cstdint>

#include "platform/linux/icmp_extensions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto got = hop::parse_icmp_extensions(data, size);
    if (!got) return 0;
    if (got->empty()) __builtin_trap();
    for (const hop::mpls_label& l : got->mpls)
        if (l.label >= (1u << 20) || l.traffic_class > 7) __builtin_trap();
    for (const hop::interface_info& i : got->interfaces) {
        if (!i.address.empty() && i.address.size() != 4 && i.address.size() != 16) __builtin_trap();
        if (i.name.size() > 63) __builtin_trap();
    }
    return 0;
}
