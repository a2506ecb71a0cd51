// `hopscope`: runs the headless trace itself and hands every other mode to hopscope-qt,
// the program built with Qt, which lies beside it. A trace thus starts without loading the
// Qt libraries, which would take longer than a whole trace on a near network.

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "shell/headless_trace.h"

namespace {

std::string sibling_program() {
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return "hopscope-qt";
    std::string path(self, static_cast<std::size_t>(length));
    const auto slash = path.rfind('/');
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "hopscope-qt";
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--trace") == 0) return hop::run_headless_trace(argc - 2, argv + 2);
    const std::string program = sibling_program();
    execv(program.c_str(), argv);
    std::fprintf(stderr, "hopscope: can't run %s: %s\n", program.c_str(), std::strerror(errno));
    return 127;
}
