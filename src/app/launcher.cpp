// `hopscope`: answers --help, --version and usage errors and runs the headless trace itself
// (also `hopscope HOST` where there is no display), and hands the other modes to hopscope-qt,
// the program built with Qt, which lies beside it.
// A trace or a help text thus comes without loading the Qt libraries, which would take
// longer than a whole trace on a near network.

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/command_line.h"
#include "app/headless_trace.h"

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
    const hop::parsed_command_line parsed = hop::parse_command_line(argc, argv);
    if (const auto status = hop::answer_text_modes(parsed)) return *status;
    if (parsed.line.mode == hop::program_mode::trace && !(parsed.line.desktop_trace && hop::display_named()))
        return hop::run_headless_trace(parsed.line.trace);
    const std::string program = sibling_program();
    execv(program.c_str(), argv);
    std::fprintf(stderr, "hopscope: can't run %s: %s\n", program.c_str(), std::strerror(errno));
    return 127;
}
