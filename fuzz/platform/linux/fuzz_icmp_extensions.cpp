// Feeds arbitrary bytes, as an ICMP message from its header on, to the reader of the
// extension structure. What it reads must keep to the objects' bounds: labels of 20 bits,
// addresses of 4 or 16 bytes, names of at most 63 bytes; and what a probe reply keeps of it
// must keep to the reply's room. The same bytes are read as a structure on its own, as the
// error queue hands one over.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/linux/icmp_extensions.h"

namespace {

void check_kept(const hop::icmp_extensions& got) {
    const hop::reply_extensions kept = hop::to_reply_extensions(got);
    if (kept.empty()) __builtin_trap();
    if (kept.label_count != std::min(got.mpls.size(), hop::reply_extensions::max_labels)) __builtin_trap();
    if (kept.has_interface == got.interfaces.empty()) __builtin_trap();
    if (kept.name_size > hop::reply_extensions::max_name) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0) {
        if (const auto alone = hop::parse_extension_structure(data + 1, size - 1, data[0] & 1)) check_kept(*alone);
    }
    const auto got = hop::parse_icmp_extensions(data, size);
    if (!got) return 0;
    check_kept(*got);
    if (got->empty()) __builtin_trap();
    for (const hop::mpls_label& l : got->mpls)
        if (l.label >= (1u << 20) || l.traffic_class > 7) __builtin_trap();
    for (const hop::interface_info& i : got->interfaces) {
        if (!i.address.empty() && i.address.size() != 4 && i.address.size() != 16) __builtin_trap();
        if (i.name.size() > 63) __builtin_trap();
    }
    return 0;
}
