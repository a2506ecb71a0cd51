#include "platform/data_dir.h"

#include <cstdlib>
#include <sys/stat.h>

#ifndef HOPSCOPE_DATA_DIR
#define HOPSCOPE_DATA_DIR "data"
#endif

namespace hop {

namespace {
bool is_directory(const char* path) {
    struct stat st {};
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}
} // namespace

std::string data_directory() {
    if (is_directory("maps")) return ".";
    if (const char* env = std::getenv("HOPSCOPE_DATA_DIR"); env != nullptr && *env != '\0') return env;
    return HOPSCOPE_DATA_DIR;
}

} // namespace hop
