#pragma once
// Whole-file reading for the map and city loaders.

#include <cstdint>
#include <string>
#include <vector>

namespace hop {

// Reads the regular file at path into out. False when it cannot be opened, is not a regular
// file, or a read fails; out is then empty.
bool read_file_bytes(const std::string& path, std::vector<std::uint8_t>& out);

} // namespace hop
