#pragma once
// The File menu's exchanges with other programs: the file an export is written to (its format
// told by its name), the results of other tools read off the UI thread for Import, and the
// printed pages of Print (the map picture, then the hops of every trace).

#include <QFuture>
#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

#include "import/trace_import.h"
#include "tracing/trace_store.h"

class QPrinter;

namespace hop {

// What File > Export writes: the traces as text, or the map picture.
enum class export_choice { csv, geojson, kml, png, svg, pdf };

// The format a file name asks for by its extension, in any case (.json is GeoJSON); none for
// any other name.
std::optional<export_choice> export_choice_of(const QString& path);

// The name filters of the Export dialog, one a format, the CSV first.
QStringList export_file_filters();
// The name filters of the Import dialog: the JSON of the tools, then "All Files (*)".
QStringList import_file_filters();

// One import file read: its status, and the results when it was read.
struct import_read {
    std::string path;
    import_status status = import_status::ok;
    import_result result;
};

// Reads the import file `path` on a thread of Qt's pool: the UI thread goes on while a large
// file is parsed.
QFuture<import_read> read_import_in_background(const std::string& path);

// What the one message box after an import says: the file that could not be read, or the
// results left out with their reasons (a line each); empty when everything was imported.
QString import_report(const import_read& read, const QString& title);

// The lines of the hop list as Print prints them: for each trace with hops, its number and
// destination, then a line a probe: TTL, name, address, round trip and location (a timeout
// shows "*").
QStringList printed_hop_lines(const std::vector<trace_entry>& entries);

// Prints the map picture (fitted to the page's width) on the first page and the hop list
// under it, going on to further pages. False when the printer cannot be painted on.
bool print_map_and_hops(QPrinter& printer, const QImage& map, const QStringList& lines);

} // namespace hop
