// `hopscope`: answers --help, --version and usage errors and runs the headless trace and the
// text exports itself (also `hopscope HOST` where there is no display), and hands the other
// modes to hopscope-qt, the program built with Qt. A trace or a help text thus comes without loading the Qt
// libraries, which would take longer than a whole trace on a near network. An installed
// hopscope-qt lies in libexec/hopscope (relative to bin/, so a moved tree still finds it), a
// built one beside the launcher.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/command_line.h"
#include "app/headless_compare.h"
#include "app/headless_export.h"
#include "app/headless_trace.h"
#include "platform/data_dir.h"

namespace {

constexpr const char* qt_program_name = "hopscope-qt";

// The installed tree's hopscope-qt when there is one, else the one beside the launcher (also
// the path named when neither is there).
std::string qt_program() {
    const std::string folder = hop::program_folder();
    if (folder.empty()) return qt_program_name;
    const std::string installed = (std::filesystem::path(hop::libexec_folder()) / qt_program_name).string();
    if (::access(installed.c_str(), X_OK) == 0) return installed;
    return (std::filesystem::path(folder) / qt_program_name).string();
}

} // namespace

int main(int argc, char** argv) {
    const hop::parsed_command_line parsed = hop::parse_command_line(argc, argv);
    if (const auto status = hop::answer_text_modes(parsed)) return *status;
    if (const auto status = hop::use_data_dir(parsed.line)) return *status;
    if (parsed.line.mode == hop::program_mode::trace && !(parsed.line.desktop_trace && hop::display_named()))
        return hop::run_headless_trace(parsed.line.trace);
    if (parsed.line.mode == hop::program_mode::compare) return hop::run_headless_compare(parsed.line.compare);
    // The text exports need no Qt; the pictures do.
    if (parsed.line.mode == hop::program_mode::exports &&
        hop::export_kind_of(parsed.line.exports.format) == hop::export_kind::text)
        return hop::run_headless_export(parsed.line);
    const std::string program = qt_program();
    execv(program.c_str(), argv);
    std::fprintf(stderr, "hopscope: can't run %s: %s\n", program.c_str(), std::strerror(errno));
    return 127;
}
