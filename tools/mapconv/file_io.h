#pragma once
// Whole-file reads and writes for the data tools.

#include <string>
#include <vector>

namespace hop {

// Reads the whole file into bytes; false with a message when it cannot be read.
bool read_whole_file(const std::string& path, std::string& bytes, std::string& error);

// Writes to path + ".tmp" and renames it over path, so a failed run leaves no half file.
bool write_whole_file(const std::string& path, const void* data, std::size_t size, std::string& error);

} // namespace hop
