#pragma once
// `hopscope --export csv|geojson|kml --output FILE`: the traces of a trace (--trace HOST), a
// trace file (--open) and an import file (--import) in one store, located as the desktop
// program locates them, written as one export file. No Qt: the pictures (png, svg, pdf) are
// the picture mode's.

#include "app/command_line.h"

namespace hop {

// Returns the exit status: 0 when the file was written, 1 when the traces could not be had
// (the trace did not run, a file could not be read, no result of an import was readable) or
// the file could not be written, 2 for a format that is no text export.
int run_headless_export(const command_line& line);

} // namespace hop
