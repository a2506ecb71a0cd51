#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        std::puts("Usage: hopscope [--help]");
        return 0;
    }
    std::fputs("hopscope: nothing to do yet; see --help\n", stderr);
    return 2;
}
