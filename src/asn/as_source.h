#pragma once
// The AS table as a location source: read at its first look-up, so that the start pays
// nothing for it. When the file cannot be read, the source is absent: every look-up answers
// none, and `log` has had one line saying why. Safe to call from several threads.

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "asn/as_table.h"

namespace hop {

class as_source {
public:
    using log_line = std::function<void(const std::string&)>;
    as_source(std::string path, log_line log);

    std::optional<as_info> as_of(const ip_address& address) const;

private:
    std::string path_;
    log_line log_;
    mutable std::once_flag opened_;
    mutable as_table table_;
};

} // namespace hop
