/*
 * Joins a fixed prefix to the version macro at compile time.
 */
#include "desktop/dialogs/maker.h"

namespace hop {

const char* const version_line = "Version " HOPSCOPE_VERSION;

} // namespace hop
