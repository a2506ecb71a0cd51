// Prints what an import makes of a file, without the round trips' values (which differ from
// run to run on the test network): a line a trace, then a line a row, then the messages.
//   print_import FILE

#include <cstdio>
#include <string>

#include "import/trace_import.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: print_import FILE\n");
        return 2;
    }
    hop::import_result result;
    const hop::import_status status = hop::read_import_file(argv[1], result);
    if (status != hop::import_status::ok) {
        std::printf("%s\n", hop::import_file_message(status, argv[1], argv[1]).c_str());
        return 1;
    }
    for (const hop::imported_trace& trace : result.traces) {
        std::printf("trace %s\n", trace.name.c_str());
        for (const hop::hop_row& row : trace.rows) {
            if (row.kind == hop::row_kind::hop)
                std::printf("  hop %s %s\n", hop::to_text(row.address).c_str(), row.rtt_us >= 0 ? "rtt" : "no-rtt");
            else
                std::printf("  %s\n", row.kind == hop::row_kind::done ? "done" : "timeout");
        }
    }
    for (const std::string& message : result.messages) std::printf("message %s\n", message.c_str());
    return 0;
}
