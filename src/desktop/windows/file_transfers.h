#pragma once
// The File menu's exchanges with other programs: the file an export is written to (its format
// told by its name), the results of other tools read off the UI thread for Import, and the
// printed pages of Print (the map picture, then the hops of every trace).

#include <QFuture>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <chrono>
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

// The size File > Export draws a picture at: the dialog "Picture Size", its width and height
// from 1 to 16384 pixels starting at `initial` (the map window's size); none when cancelled.
std::optional<QSize> ask_picture_size(QWidget* owner, QSize initial);
inline constexpr int max_picture_side = 16384;

// The name filters of the Export dialog, one a format, the CSV first.
QStringList export_file_filters();
// The name filters of the Import dialog: the JSON of the tools, then "All Files (*)".
QStringList import_file_filters();

// One import file read: its status, and the results when it was read.
struct import_read {
    std::string path;
    import_status status = import_status::ok;
    import_result result;
    // Where each row of each trace stands on the map, when the hops were located with the
    // read (the rows then carry their positions): located_hop's answer for a hop row, none for
    // a message row. Empty when they were not.
    std::vector<std::vector<std::optional<map_position>>> positions;
};

// Reads the import file `path` on a thread of Qt's pool, and locates its hops there through
// `locate_in` (trace_store::locate_hop) when given: the UI thread goes on while a large file
// is parsed and its hops are looked up.
QFuture<import_read> read_import_in_background(const std::string& path, trace_store* locate_in = nullptr);

// Adds the traces of an import read to a store as add_imported_traces does, a slice at a
// time: each call adds traces in order until `budget` has passed (one trace at least), so a
// window can go on between the calls. The read must outlive the adder.
class import_adder {
public:
    explicit import_adder(import_read& read) : read_(read) {}
    // True once every trace is in.
    bool add_to(trace_store& store, std::chrono::steady_clock::duration budget);

private:
    import_read& read_;
    std::size_t next_ = 0;
};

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
