/*
 * Moves whole files between disk and memory in binary mode, so line endings and zero bytes pass
 * unchanged; a failure comes back as false plus a message.
 */
#include "file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace hop {

bool read_whole_file(const std::string& path, std::string& bytes, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream buf;
    // An empty file inserts nothing, which sets failbit on buf but not on in, so it still counts
    // as a successful read of zero bytes.
    buf << in.rdbuf();
    if (in.bad()) {
        error = "cannot read " + path;
        return false;
    }
    bytes = std::move(buf).str();
    return true;
}

bool write_whole_file(const std::string& path, const void* data, std::size_t size, std::string& error) {
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) {
            error = "cannot create " + tmp + ": " + std::strerror(errno);
            return false;
        }
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        // Closing flushes the buffered bytes, so a full disk may show only here; the test has to
        // follow it, before the rename.
        out.close();
        if (!out) {
            error = "cannot write " + tmp;
            std::remove(tmp.c_str());
            return false;
        }
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        error = "cannot rename " + tmp + " to " + path + ": " + std::strerror(errno);
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

} // namespace hop
