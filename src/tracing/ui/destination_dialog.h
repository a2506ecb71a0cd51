#pragma once
// The "Trace Destination" dialog: a drop-down box with an edit field listing the destination
// history newest first, OK and Cancel.

#include <optional>
#include <string>

#include "tracing/destination.h"

class QWidget;

namespace hop {

// Runs the dialog modally over `owner`. OK with a text gives its first word, which also goes
// into `history`; Cancel, or OK on an empty text, gives none and leaves the history as it was.
std::optional<std::string> ask_destination(QWidget* owner, destination_history& history);

} // namespace hop
