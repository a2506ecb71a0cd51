#pragma once
// Exports of the traces the program holds, as text files other programs read: CSV for
// spreadsheets, GeoJSON for maps and GIS tools, KML for globe viewers. One file holds every
// trace with rows. Each writer is a function of the traces alone; the file is written as
// trace files are, so an export never leaves half a file.
//
// Every format carries, for each hop, the trace it belongs to (its number, from 1, and its
// destination), the probe's TTL, the name, the address, the round trip in milliseconds, the
// position with its location text and source, and the fields "confidence" and "asn", empty
// (or null) where the hop's location detail does not tell them.
// Numbers are written with '.' whatever the locale, texts as UTF-8 (a byte that is not
// becomes U+FFFD).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tracing/trace_file.h"
#include "tracing/trace_store.h"

namespace hop {

enum class export_format { csv, geojson, kml };

// The format called `name` ("csv", "geojson", "kml"), or none.
std::optional<export_format> export_format_named(std::string_view name);
// "csv", "geojson", "kml".
const char* export_format_name(export_format format);

// CSV (RFC 4180): a header row, then one record a probe (hops and timeouts, in order), every
// line ending in CR LF. The columns are
//   trace,destination,ttl,kind,name,address,rtt_ms,latitude,longitude,location,source,confidence,asn
// with kind "hop" or "timeout"; a timeout has only its trace, TTL and kind, an unresolved
// hop no position and the source "none".
std::string format_csv(const std::vector<trace_entry>& entries);

// GeoJSON (RFC 7946): a FeatureCollection holding, for each trace, a Point feature for each
// located hop (with the values above as its properties) and then the route through them as
// one feature, a LineString, or a MultiLineString cut where it crosses the antimeridian.
// Hops without a position are left out; a trace of fewer than two places has no route.
std::string format_geojson(const std::vector<trace_entry>& entries);

// KML 2.2: a Document with a Folder for each trace, named by its destination, holding a
// Placemark for each located hop (its name, the values above as ExtendedData, a Point) and a
// Placemark for the route (a LineString through them). Hops without a position are left out.
std::string format_kml(const std::vector<trace_entry>& entries);

// The text of `entries` in `format`.
std::string format_export(export_format format, const std::vector<trace_entry>& entries);
// The same for the format called `name`; none for a name that is no format of these.
std::optional<std::string> format_export(std::string_view name, const std::vector<trace_entry>& entries);

// Writes the store's traces in `format` to `path`, as write_trace_file writes a trace file:
// through a temporary file beside it that is renamed over it, so a failure leaves the old
// file whole. ok, cannot_write, or busy while a trace is written into the store.
trace_file_status write_export_file(const trace_store& store, export_format format, const std::string& path);

} // namespace hop
