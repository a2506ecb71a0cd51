#pragma once
// Where the program's data is read from: "maps/" and "cache_files/" from the data directory.

#include <string>

namespace hop {

// The folder that holds "maps/", first of:
//   $HOPSCOPE_DATA_DIR, when set, not empty and naming a directory;
//   the data folder that the build-tree marker beside the running program names (a program
//   run from its build tree);
//   share/hopscope beside the running program's bin/ (found through /proc/self/exe, and
//   bin_folder() for a program in libexec/hopscope), whether it is there or not: an installed
//   tree, wherever it was moved.
// The current directory never changes it. Empty only when the program's own folder cannot be
// read. No trailing slash.
std::string data_directory();

// The folder of the running program (through /proc/self/exe), empty when it cannot be read.
std::string program_folder();

// The bin/ folder of the installed tree that a program in `folder` belongs to: for a folder
// that is a tree's libexec/hopscope (where hopscope-qt and the probe helper are installed),
// that tree's bin/; any other folder (bin/ itself, a build tree's folder) as it is. Decided
// from the path alone, so a moved tree is still recognised.
std::string bin_folder_for(const std::string& folder);

// bin_folder_for(program_folder()); empty when the program's folder cannot be read.
std::string bin_folder();

// The tree's libexec/hopscope beside bin_folder(); empty when the program's folder cannot be
// read.
std::string libexec_folder();

// The name of the build-tree marker: a file the build writes beside each of its programs and
// tests, one KEY=VALUE a line ("data", "help", "probe-helper": the source tree's data folder
// and help pages, the build's probe helper). No install carries it.
inline constexpr const char* build_tree_marker_name = "hopscope-build-tree";

// The value of `key` in the marker file `marker`; empty when the file is not there, is not a
// regular file, is larger than a marker can be, or holds no such key (or an empty value).
std::string build_tree_entry_in(const std::string& marker, const std::string& key);

// The value of `key` in the marker beside the running program; empty for a program outside
// a build tree (an installed one).
std::string build_tree_entry(const std::string& key);

} // namespace hop
