#pragma once
// Where the program's data is read from: "maps/" and "cache_files/" from the data directory.

#include <string>

namespace hop {

// The folder that holds "maps/", first of:
//   the current directory, when it holds "maps/" ("." is returned);
//   $HOPSCOPE_DATA_DIR, when set, not empty and naming a directory;
//   share/hopscope beside the running program's bin/ (found through /proc/self/exe), when it
//   is a directory: an installed tree, wherever it was moved;
//   the data directory of the source tree the program was built from.
// No trailing slash.
std::string data_directory();

// The folder of the running program (through /proc/self/exe), empty when it cannot be read.
std::string program_folder();

} // namespace hop
