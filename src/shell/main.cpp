// Program entry: picks the mode from the command line.

#include <cstdio>
#include <cstring>

#include "shell/headless_render.h"
#include "shell/headless_trace.h"

namespace {

void print_help() {
    std::printf("Usage: hopscope [OPTION...]\n"
                "Traces the network route to a host and draws it on a map of the world.\n\n"
                "Options:\n"
                "  --help               Show this help and exit.\n"
                "%s%s",
                hop::headless_trace_help(), hop::headless_render_help());
}

} // namespace

int main(int argc, char** argv) {
    // The argc test comes first because argv[1] is null when no argument was given, and strcmp
    // must not read it.
    if (argc == 1 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        print_help();
        return 0;
    }
    // The mode gets only what follows its own name: `hopscope --trace a b` has argc 4, so it
    // receives 2 and a pointer to `a`. Its result becomes the exit status.
    if (argc > 1 && std::strcmp(argv[1], "--trace") == 0) return hop::run_headless_trace(argc - 2, argv + 2);
    if (argc > 1 && std::strcmp(argv[1], "--render") == 0) return hop::run_headless_render(argc - 2, argv + 2);
    std::fprintf(stderr, "hopscope: unknown option %s; see --help\n", argv[1]);
    return 2;
}
