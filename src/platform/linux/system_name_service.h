#pragma once
// Name look-ups through the C library's resolver (getaddrinfo, getnameinfo), which follows
// the system's configuration (/etc/hosts, /etc/resolv.conf). Both calls are thread-safe.

#include <memory>

#include "platform/name_service.h"

namespace hop {

std::unique_ptr<name_service> make_system_name_service();

} // namespace hop
