#pragma once
// Where the program's data ("maps/" and "cache_files/") is read from.

#include <string>

namespace hop {

// The current directory when it holds "maps/"; else $HOPSCOPE_DATA_DIR when set; else the
// data directory chosen at build time (the source tree's data/ for a build tree).
// No trailing slash.
std::string data_directory();

} // namespace hop
