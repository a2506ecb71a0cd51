#pragma once
// Name look-ups through the C library's resolver (getaddrinfo, getnameinfo), which follows
// the system's configuration (/etc/hosts, /etc/resolv.conf). Both calls are thread-safe.

#include <memory>
#include <string_view>

#include "platform/name_service.h"

namespace hop {

std::unique_ptr<name_service> make_system_name_service();

// Whether a reverse name can stand as a host name in rows and trace files: one token of
// 1 to 255 printable ASCII characters, no blank or control character.
bool usable_host_name(std::string_view name);

} // namespace hop
