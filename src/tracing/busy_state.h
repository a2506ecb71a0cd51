#pragma once
// The busy flags: commands refuse work while one is set. The trace engine sets `tracing` for
// the life of a trace, the rotation `rotating` while it turns the globe, and the Open command
// `opening_file` while it reads a trace file. Each flag is read and written whole on its own.

#include "base/shared_int.h"

namespace hop {

struct busy_state {
    shared_int rotating;
    shared_int tracing;
    shared_int opening_file;
};

} // namespace hop
