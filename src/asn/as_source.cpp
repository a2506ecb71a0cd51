/*
 * Runs every look-up through one call_once, so concurrent first callers wait for the load and
 * later ones read a table that stays unchanged.
 */
#include "asn/as_source.h"

namespace hop {

as_source::as_source(std::string path, log_line log) : path_(std::move(path)), log_(std::move(log)) {}

std::optional<as_info> as_source::as_of(const ip_address& address) const {
    std::call_once(opened_, [this] {
        const std::string why = table_.open(path_);
        if (!why.empty() && log_) log_(why + "; hops are shown without their AS");
    });
    return table_.as_of(address);
}

} // namespace hop
